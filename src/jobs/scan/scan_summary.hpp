#pragma once
// The answer of a scan: what it walked, added, removed and could not read.
#include <cstdint>
#include <string>
#include <vector>

#include "util/json.hpp"

namespace jobs {

struct ScanSummary {
  std::uint64_t folders = 0;           // folders kept for the walk
  std::uint64_t new_messages = 0;      // summaries fetched for new UIDs, full and light
  std::uint64_t removed_messages = 0;  // indexed UIDs gone from the server, forgotten
  std::uint64_t partial = 0;           // summaries without attachment lists (light fetch, structure too deep)
  std::uint64_t skipped = 0;           // new UIDs the server returned nothing for
  std::vector<std::string> errors;     // in the order they arose
};

// Adds what reading one batch counted (partial, skipped, errors) to the scan's summary.
void add_counts(ScanSummary& into, ScanSummary&& batch);

// {"folders","newMessages","removedMessages","partial","skipped","errors"}, in this order.
util::Json to_json(const ScanSummary& s);

}  // namespace jobs
