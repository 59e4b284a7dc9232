#pragma once
// What a purge of the Trash would work on: the pending trash records, read from the index alone.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "db/connection.hpp"
#include "db/records.hpp"
#include "util/error.hpp"
#include "util/json.hpp"

namespace jobs {

struct TrashSummary {
  std::uint64_t messages = 0;
  std::int64_t size = 0;
  std::vector<std::string> accounts;    // distinct labels, byte order
  std::vector<db::TrashRecord> sample;  // at most 12, the largest first
};

// {"messages","size","accounts","sample"}, in this order; each sample in the record's JSON form.
util::Json to_json(const TrashSummary& s);

// The caller holds the index lock. An account that cannot be read adds no label.
util::Result<TrashSummary> trash_summary(db::Connection& conn, const std::optional<std::string>& account_id);

}  // namespace jobs
