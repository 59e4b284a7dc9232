#pragma once
// Counts and byte sums grouped by a text key, added part by part as SQLite's SUM would:
// a sum that leaves the signed 64-bit range is an error, never a wrapped number.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "db/readers.hpp"
#include "db/statement.hpp"
#include "util/error.hpp"

namespace db {

struct Tally {
  std::int64_t count = 0;
  std::int64_t size = 0;
};

// Adds `v` to `total`; false when the sum does not fit.
inline bool add_checked(std::int64_t& total, std::int64_t v) {
  return !__builtin_add_overflow(total, v, &total);
}

// SQLite's own words for a sum that does not fit.
inline util::Error overflow_error() { return util::Error("integer overflow"); }

struct TextHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};

class TallyMap {
 public:
  // Adds one row of `size` bytes under `key`.
  bool add(std::string_view key, std::int64_t size) { return add(key, Tally{1, size}); }
  bool add(std::string_view key, const Tally& t) {
    auto it = map_.find(key);
    if (it == map_.end()) it = map_.emplace(std::string(key), Tally{}).first;
    return add_checked(it->second.count, t.count) && add_checked(it->second.size, t.size);
  }
  bool merge(const TallyMap& other) {
    for (const auto& [k, t] : other.map_)
      if (!add(k, t)) return false;
    return true;
  }
  const std::unordered_map<std::string, Tally, TextHash, std::equal_to<>>& entries() const { return map_; }

 private:
  std::unordered_map<std::string, Tally, TextHash, std::equal_to<>> map_;
};

// Prepares `sql` (account as ?1, the range as ?2 and ?3) and hands every row to `row`, which
// returns false once the row's numbers cannot be added; a reader error of the row wins.
template <class F>
util::Result<void> tally_rows(Connection& conn, const std::string& sql,
                              const std::optional<std::string>& account, const RowidRange& range, F&& row) {
  auto st = Statement::prepare(conn, sql);
  if (!st) return util::fail(st.error());
  if (auto b = st->bind_all(account, range.first, range.last); !b) return b;
  for (;;) {
    auto more = st->step();
    if (!more) return util::fail(more.error());
    if (!*more) return {};
    RowReader r(*st);
    bool added = row(r);
    if (r.error()) return util::fail(*r.error());
    if (!added) return util::fail(overflow_error());
  }
}

}  // namespace db
