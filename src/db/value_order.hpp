#pragma once
// Column values kept with the order SQLite's ORDER BY gives them, for sorting rows read by several
// statements together.
#include <sqlite3.h>

#include <cstdint>
#include <string>

namespace db {

struct SortValue {
  int rank = 0;  // 0 NULL, 1 number, 2 text, 3 blob: the order of the storage classes
  bool integer = true;
  std::int64_t i = 0;
  double d = 0;
  std::string bytes;  // text or blob
};

inline SortValue integer_value(std::int64_t i) {
  SortValue v;
  v.rank = 1;
  v.i = i;
  return v;
}

inline SortValue text_value(std::string text) {
  SortValue v;
  v.rank = 2;
  v.bytes = std::move(text);
  return v;
}

// The value of column `col` of the statement's current row.
SortValue sort_value(sqlite3_stmt* s, int col);

// NULL first, then numbers by value, then text (byte by byte, or with ASCII letters folded when
// `nocase`, as the NOCASE collation), then blobs byte by byte. Negative, zero or positive.
int compare(const SortValue& a, const SortValue& b, bool nocase);

}  // namespace db
