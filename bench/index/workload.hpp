#pragma once
// A seeded, reproducible index: accounts, folders, messages with attachments and log rows,
// written in scan-sized batches (one transaction per batch of messages with their attachments).
#include <cstdint>
#include <string>
#include <vector>

#include "db/connection.hpp"
#include "db/records.hpp"
#include "util/error.hpp"

namespace bench {

struct WorkloadSize {
  int accounts = 3;
  int folders = 200;
  int messages = 1'000'000;
  int attachments = 2'000'000;
  int log_rows = 300;
  int batch = 100;
  std::uint64_t seed = 20261218;
};

struct WorkloadStats {
  double insert_seconds = 0;  // time spent in the message batches
  std::int64_t messages = 0;
  std::int64_t attachments = 0;
  std::vector<std::string> account_ids;
};

// Writes one batch the way the scan does: INSERT OR REPLACE of each message row and then of
// its attachment rows, all in one deferred transaction.
util::Result<void> write_batch(db::Connection& conn, const std::string& account_id, const std::string& folder,
                               const std::vector<db::MessageRow>& rows);

util::Result<WorkloadStats> generate(db::Connection& conn, const WorkloadSize& size);

}  // namespace bench
