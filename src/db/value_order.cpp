/*
 * Copies column values out of a statement and orders the copies. sort_value sets the rank from the
 * column's type and fills only the field that rank uses; compare settles unequal ranks first and
 * looks at contents only when they match. Text and blob bytes are owned by the copy, so they
 * outlast the statement's current row.
 */
#include "db/value_order.hpp"

#include <algorithm>
#include <cstring>
#include <string_view>

namespace db {

namespace {

unsigned char fold(unsigned char c) { return c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c + 32) : c; }

int compare_bytes(std::string_view x, std::string_view y, bool nocase) {
  const std::size_t n = std::min(x.size(), y.size());
  if (nocase) {
    // Folding makes 'B' (66) count as 98, after 'a' (97); the plain byte order below puts it
    // before.
    for (std::size_t i = 0; i < n; ++i)
      if (int d = fold(static_cast<unsigned char>(x[i])) - fold(static_cast<unsigned char>(y[i]))) return d;
  } else if (n) {
    if (int d = std::memcmp(x.data(), y.data(), n)) return d;
  }
  // The common prefix is equal here, so the shorter value goes first: "ab" before "abc".
  return x.size() < y.size() ? -1 : x.size() > y.size() ? 1 : 0;
}

template <class T>
int three_way(T x, T y) {
  return x < y ? -1 : x > y ? 1 : 0;
}

}  // namespace

SortValue sort_value(sqlite3_stmt* s, int col) {
  SortValue v;
  switch (sqlite3_column_type(s, col)) {
    case SQLITE_NULL:
      break;
    case SQLITE_INTEGER:
      v.rank = 1;
      v.i = sqlite3_column_int64(s, col);
      break;
    case SQLITE_FLOAT:
      v.rank = 1;
      v.integer = false;
      v.d = sqlite3_column_double(s, col);
      break;
    case SQLITE_TEXT: {
      v.rank = 2;
      const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(s, col));
      // The length is asked after the text call, which may convert the value to UTF-8 and change
      // its byte count.
      v.bytes.assign(p ? p : "", static_cast<std::size_t>(sqlite3_column_bytes(s, col)));
      break;
    }
    default: {
      v.rank = 3;
      const auto* p = static_cast<const char*>(sqlite3_column_blob(s, col));
      v.bytes.assign(p ? p : "", static_cast<std::size_t>(sqlite3_column_bytes(s, col)));
    }
  }
  return v;
}

int compare(const SortValue& a, const SortValue& b, bool nocase) {
  if (a.rank != b.rank) return a.rank - b.rank;
  switch (a.rank) {
    case 0:
      return 0;
    case 1:
      // Integers stay 64-bit here: as doubles, 2^53 and 2^53 + 1 would compare equal.
      if (a.integer && b.integer) return three_way(a.i, b.i);
      return three_way(a.integer ? static_cast<double>(a.i) : a.d,
                       b.integer ? static_cast<double>(b.i) : b.d);
    case 2:
      return compare_bytes(a.bytes, b.bytes, nocase);
    default:
      return compare_bytes(a.bytes, b.bytes, false);
  }
}

}  // namespace db
