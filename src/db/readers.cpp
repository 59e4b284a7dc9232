#include "db/readers.hpp"

#include <algorithm>
#include <atomic>
#include <optional>
#include <thread>

#include "db/statement.hpp"

namespace db {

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
    // A reader never writes; its pages come from the memory map, so its own cache stays small.
    for (const char* sql : {"PRAGMA query_only = 1", "PRAGMA cache_size = -8192",
                            "PRAGMA mmap_size = 1073741824", "PRAGMA temp_store = MEMORY"})
      if (auto r = c->exec(sql); !r) return util::fail(r.error());
    readers.conns_.push_back(std::move(*c));
  }
  return readers;
}

int default_reader_count() {
  const unsigned n = std::thread::hardware_concurrency();
  return static_cast<int>(std::clamp(n, 1U, 16U));
}

int Readers::parts() const { return conns_.empty() ? 3 : 3 * static_cast<int>(conns_.size()); }

util::Result<void> Readers::run(Connection& main, int parts, const Task& task) {
  std::vector<std::optional<util::Error>> errors(static_cast<std::size_t>(std::max(parts, 0)));
  auto run_part = [&](int part, Connection& conn) {
    if (auto r = task(part, conn); !r) errors[static_cast<std::size_t>(part)] = r.error();
  };
  if (conns_.empty()) {
    for (int p = 0; p < parts; ++p) run_part(p, main);
  } else {
    std::atomic<int> next{0};
    std::vector<std::jthread> threads;
    const std::size_t n = std::min(conns_.size(), static_cast<std::size_t>(std::max(parts, 0)));
    for (std::size_t i = 0; i < n; ++i)
      threads.emplace_back([&, i] {
        for (int p; (p = next.fetch_add(1)) < parts;) run_part(p, conns_[i]);
      });
  }
  for (auto& e : errors)
    if (e) return util::fail(*e);
  return {};
}

}  // namespace db
