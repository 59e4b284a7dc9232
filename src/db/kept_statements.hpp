#pragma once
// How the kept totals' statements are written (kept_totals.cpp, kept_conversion.cpp): one that adds
// to a total already there takes its table's adding clause in place of $FOLDER, $YEAR, $SENDER,
// $ATTACHMENT or $DATES, and most run kept prepared over a range of rowids.
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

#include "db/connection.hpp"
#include "db/statement.hpp"
#include "util/error.hpp"

namespace db {

void replace_all(std::string& s, std::string_view from, std::string_view to);
// A statement or template with the adding clauses of the totals in place.
std::string with_adds(std::string_view tpl);
// with_adds of one of the kept totals' statements (a constant, known by its address), made once.
const std::string& with_adds_once(const char* sql);

inline constexpr std::int64_t kLastRowid = std::numeric_limits<std::int64_t>::max();

// Runs a kept statement over the rowids `from` to `to` (or with `from` and another value).
template <class T = std::int64_t>
util::Result<void> run_kept(Connection& conn, const char* sql, std::int64_t from, const T& to = kLastRowid) {
  auto st = Statement::kept(conn, with_adds_once(sql));
  if (!st) return util::fail(st.error());
  if (auto b = st->bind_all(from, to); !b) return b;
  return st->run();
}

}  // namespace db
