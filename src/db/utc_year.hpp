#pragma once
// The calendar year in UTC of a time in Unix seconds, as SQLite's
// CAST(strftime('%Y', t, 'unixepoch') AS INTEGER) gives it, without formatting and parsing text for
// every message.
#include <cstdint>
#include <optional>

namespace db {

// None where SQLite gives NULL: before -4713-11-24 or from the year 10000 on.
std::optional<std::int64_t> utc_year(std::int64_t unix_seconds);

}  // namespace db
