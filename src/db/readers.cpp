#include "db/readers.hpp"

#include <algorithm>
#include <cassert>
#include <optional>
#include <thread>

#include "db/statement.hpp"

namespace db {

util::Result<Transaction> read_view(Connection& conn) {
  assert(!conn.in_transaction() && "an index read began inside a transaction of the index's connection");
  if (conn.in_transaction()) return util::fail("a leitura do índice começou dentro de uma transação");
  auto tx = Transaction::begin(conn);
  if (!tx) return util::fail(tx.error());
  // BEGIN takes its state at the first read: take it now.
  if (auto r = conn.exec("SELECT COUNT(*) FROM sqlite_schema"); !r) return util::fail(r.error());
  return tx;
}

util::Result<std::vector<RowidRange>> rowid_ranges(Connection& conn, std::string_view table, int parts) {
  // Two subqueries: SQLite reads MIN or MAX of the rowid from one end of the table only when the
  // aggregate stands alone; both in one SELECT read every row.
  const std::string t(table);
  auto st = Statement::prepare(
      conn, "SELECT (SELECT MIN(rowid) FROM " + t + "), (SELECT MAX(rowid) FROM " + t + ")");
  if (!st) return util::fail(st.error());
  auto row = st->step();
  if (!row) return util::fail(row.error());
  std::vector<RowidRange> out(static_cast<std::size_t>(std::max(parts, 1)));
  RowReader r(*st);
  auto lo = r.opt_i64(0), hi = r.opt_i64(1);
  if (r.error()) return util::fail(*r.error());
  if (!lo || !hi) return out;
  // 128-bit arithmetic: rowids may span the whole signed 64-bit range.
  const __int128 width = static_cast<__int128>(*hi) - *lo + 1;
  const auto n = static_cast<__int128>(out.size());
  for (std::size_t k = 0; k < out.size(); ++k) {
    out[k].first = static_cast<std::int64_t>(*lo + width * static_cast<__int128>(k) / n);
    out[k].last = static_cast<std::int64_t>(*lo + width * static_cast<__int128>(k + 1) / n - 1);
  }
  return out;
}

util::Result<Readers> Readers::open(const std::string& path, int count) {
  Readers readers;
  for (int i = 0; i < count; ++i) {
    auto c = Connection::open(path);
    if (!c) return util::fail(c.error());
    // A reader never writes; its pages come from the memory map, so its own cache stays small, and
    // a sort larger than the cache goes to a temporary file rather than to memory. The map covers
    // as much of the file as SQLite maps (an index of a million messages is near 1 GB; pages past
    // the map are read into the small cache one call at a time).
    for (const char* sql : {"PRAGMA query_only = 1", "PRAGMA cache_size = -8192",
                            "PRAGMA mmap_size = 2147418112", "PRAGMA temp_store = FILE"})
      if (auto r = c->exec(sql); !r) return util::fail(r.error());
    readers.conns_.push_back(std::move(*c));
  }
  return readers;
}

int default_reader_count() {
  const unsigned n = std::thread::hardware_concurrency();
  return static_cast<int>(std::clamp(n, 1U, 16U));
}

util::Result<Snapshot> Readers::snapshot(Connection& main) {
  Snapshot s;
  s.after_part_ = &after_part_;
  if (conns_.empty()) {
    s.conns_.push_back(&main);
  } else {
    // The readers would not see what the index's connection holds in a transaction of its own.
    assert(!main.in_transaction() && "an index read began inside a transaction of the index's connection");
    if (main.in_transaction()) return util::fail("a leitura do índice começou dentro de uma transação");
    for (auto& c : conns_) s.conns_.push_back(&c);
  }
  for (Connection* c : s.conns_) {
    auto tx = read_view(*c);
    if (!tx) return util::fail(tx.error());
    s.transactions_.push_back(std::move(*tx));
  }
  return s;
}

util::Result<void> Snapshot::run(int parts, const Task& task) {
  std::vector<std::optional<util::Error>> errors(static_cast<std::size_t>(std::max(parts, 0)));
  auto run_part = [&](int part, Connection& conn) {
    if (auto r = task(part, conn); !r) errors[static_cast<std::size_t>(part)] = r.error();
    if (*after_part_) (*after_part_)();
  };
  if (conns_.size() == 1) {
    for (int p = 0; p < parts; ++p) run_part(p, *conns_.front());
  } else {
    // Part k always on connection k modulo the width: each reader maps the same stretch of the file
    // from one query to the next, so its pages are already mapped the next time.
    std::vector<std::jthread> threads;
    const int n = std::min(static_cast<int>(conns_.size()), std::max(parts, 0));
    for (int i = 0; i < n; ++i)
      threads.emplace_back([&, i] {
        for (int p = i; p < parts; p += n) run_part(p, *conns_[static_cast<std::size_t>(i)]);
      });
  }
  for (auto& e : errors)
    if (e) return util::fail(*e);
  return {};
}

}  // namespace db
