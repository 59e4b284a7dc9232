#pragma once
// Read-only connections beside the index's own, so that one large read can use every core, and the
// read transactions that make every part of one answer come from one state of the index.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "db/connection.hpp"
#include "db/transaction.hpp"
#include "util/error.hpp"

namespace db {

// Begins a read transaction on `conn`: every statement until it ends sees one state of the index.
// The connection must not be inside a transaction of its own (that is a program error: it fails,
// and stops a debug build).
util::Result<Transaction> read_view(Connection& conn);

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

class Snapshot;

class Readers {
 public:
  // None: every part runs in turn on the index's own connection.
  Readers() = default;
  // `count` connections to the index file at `path`.
  static util::Result<Readers> open(const std::string& path, int count);

  // Read transactions on every reader, all begun while the caller holds the index lock (so no
  // write of this process lands between two of them) and pinned before the first part runs; with
  // no readers, one on `main`.
  util::Result<Snapshot> snapshot(Connection& main);

  // Called after each part of a snapshot's run, on the part's thread, before the next parts and
  // the statements that merge them: tests write there to show that no answer mixes two states.
  void set_after_part(std::function<void()> hook) { after_part_ = std::move(hook); }

 private:
  friend class Snapshot;
  std::vector<Connection> conns_;
  std::function<void()> after_part_;
};

// Connections that all see one state of the index until this goes.
class Snapshot {
 public:
  // How many parts run at once.
  int width() const { return static_cast<int>(conns_.size()); }
  // A connection of the snapshot, for a statement of its own.
  Connection& first() { return *conns_.front(); }

  using Task = std::function<util::Result<void>(int part, Connection& conn)>;
  // Runs task(part, conn) for every part in [0, parts), each connection on its own thread. Every
  // part runs; the first error by part number is returned.
  util::Result<void> run(int parts, const Task& task);

 private:
  friend class Readers;
  std::vector<Connection*> conns_;
  std::vector<Transaction> transactions_;
  const std::function<void()>* after_part_ = nullptr;
};

}  // namespace db
