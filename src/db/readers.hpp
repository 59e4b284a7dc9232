#pragma once
// Read-only connections beside the index's own, so that one large read can use every core.
// They are used only by a caller that holds AppState.db's lock: no write can land while they read,
// so every part sees the state the main connection sees.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "db/connection.hpp"
#include "util/error.hpp"

namespace db {

// An inclusive range of rowids of one table.
struct RowidRange {
  std::int64_t first = 0;
  std::int64_t last = -1;  // first > last: no row
};

// Splits the table's rowids from its smallest to its largest into `parts` ranges of equal width.
// An empty table gives `parts` empty ranges. `table` is one of the schema's own names.
util::Result<std::vector<RowidRange>> rowid_ranges(Connection& conn, std::string_view table, int parts);

// One reader per core, at most 16.
int default_reader_count();

class Readers {
 public:
  // None: every part runs in turn on the main connection.
  Readers() = default;
  // `count` connections to the index file at `path`, each with its own thread during a run.
  static util::Result<Readers> open(const std::string& path, int count);

  // How many parts a large read should be split into: a few per reader, so that a part that
  // holds more matching rows than the others does not leave the other cores idle.
  int parts() const;

  using Task = std::function<util::Result<void>(int part, Connection& conn)>;
  // Runs task(part, conn) for every part in [0, parts): spread over the readers, or in turn on
  // `main` when there are none. Every part runs; the first error by part number is returned.
  util::Result<void> run(Connection& main, int parts, const Task& task);

 private:
  std::vector<Connection> conns_;
};

}  // namespace db
