#pragma once
// A seeded, reproducible index: accounts, folders, messages with attachments and log rows,
// written in scan-sized batches by the scan's own writer (db::write_messages).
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
  // The peer of the insert figure: each row by one plain INSERT of its columns, a batch per
  // transaction, instead of the scan's bulk load (nothing kept beside the rows, no index built).
  bool plain = false;
};

struct WorkloadStats {
  double insert_seconds = 0;    // time spent in the message batches
  double index_seconds = 0;     // building the indexes the load left out, after it
  double longest_batch_ms = 0;  // the longest write of one batch (the scan holds the index lock for it)
  std::int64_t messages = 0;
  std::int64_t attachments = 0;
  std::vector<std::string> account_ids;
};

util::Result<WorkloadStats> generate(db::Connection& conn, const WorkloadSize& size);

}  // namespace bench
