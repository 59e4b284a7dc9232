#include "db/utc_year.hpp"

namespace db {

// The same steps and the same floating-point arithmetic as SQLite's date functions: the time
// becomes a Julian day in milliseconds, which becomes a Gregorian date.
std::optional<std::int64_t> utc_year(std::int64_t unix_seconds) {
  const double r = static_cast<double>(unix_seconds) * 1000.0 + 210866760000000.0;
  if (!(r >= 0.0 && r < 464269060800000.0)) return std::nullopt;
  const auto jd = static_cast<std::int64_t>(r + 0.5);
  if (jd < 0 || jd > 464269060799999LL) return std::nullopt;
  const int z = static_cast<int>((jd + 43200000) / 86400000);
  int a = static_cast<int>((z - 1867216.25) / 36524.25);
  a = z + 1 + a - (a / 4);
  const int b = a + 1524;
  const int c = static_cast<int>((b - 122.1) / 365.25);
  const int d = (36525 * (c & 32767)) / 100;
  const int e = static_cast<int>((b - d) / 30.6001);
  const int month = e < 14 ? e - 1 : e - 13;
  return month > 2 ? c - 4716 : c - 4715;
}

}  // namespace db
