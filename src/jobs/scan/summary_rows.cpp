/*
 * Turns fetched summaries into index rows by moving the strings out of them, so a summary handed
 * in is spent afterwards.
 */
#include "jobs/scan/summary_rows.hpp"

namespace jobs {

db::MessageRow to_row(imap_src::FetchSummary&& summary) {
  db::MessageRow row;
  row.uid = summary.uid;
  row.subject = std::move(summary.subject);
  row.from_name = std::move(summary.from_name);
  row.from_addr = std::move(summary.from_addr);
  row.date = summary.date;
  row.size = summary.size;
  row.seen = summary.seen;
  // The parts are counted beforehand, so the list is allocated once however many attachments there
  // are.
  row.attachments.reserve(summary.attachments.size());
  for (imap_src::FetchedPart& p : summary.attachments)
    row.attachments.push_back(
        {std::move(p.part), std::move(p.filename), std::move(p.mime), p.size, p.is_inline});
  return row;
}

void append_rows(std::vector<imap_src::FetchSummary>&& summaries, std::vector<db::MessageRow>& rows) {
  for (imap_src::FetchSummary& s : summaries) rows.push_back(to_row(std::move(s)));
}

}  // namespace jobs
