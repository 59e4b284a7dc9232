#pragma once
// The answer of the archive, attachment, purge and rule runs. Every key is always written.
#include <cstdint>
#include <string>
#include <vector>

#include "util/json.hpp"

namespace jobs {

struct RunResult {
  std::uint64_t ok = 0;       // items handled
  std::uint64_t failed = 0;   // items that failed, each with a text in `errors`
  std::int64_t freed = 0;     // bytes freed on the server
  std::int64_t in_trash = 0;  // bytes moved to the server Trash and not yet purged
  std::vector<std::string> saved_files;
  // In the order they arose: one per failed item, and per account the one line of a re-read of
  // what the run changed that failed (reread_changed), which counts in no item.
  std::vector<std::string> errors;
};

// {"ok","failed","freed","inTrash","savedFiles","errors"}, in this order.
util::Json to_json(const RunResult& r);

}  // namespace jobs
