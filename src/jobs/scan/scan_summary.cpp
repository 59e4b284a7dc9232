/*
 * Folds a batch's unread and partial counts into the scan's summary, leaving the folder, new and
 * removed totals alone, and renders it as JSON.
 */
#include "jobs/scan/scan_summary.hpp"

namespace jobs {

void add_counts(ScanSummary& into, ScanSummary&& batch) {
  into.partial += batch.partial;
  into.skipped += batch.skipped;
  for (auto& e : batch.errors) into.errors.push_back(std::move(e));
}

util::Json to_json(const ScanSummary& s) {
  util::Json j = util::Json::object();
  j["folders"] = s.folders;
  j["newMessages"] = s.new_messages;
  j["removedMessages"] = s.removed_messages;
  j["partial"] = s.partial;
  j["skipped"] = s.skipped;
  j["errors"] = s.errors;
  return j;
}

}  // namespace jobs
