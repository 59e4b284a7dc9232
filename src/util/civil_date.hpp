#pragma once
// Dates of the proleptic Gregorian calendar as days since 1970-01-01, both ways, for the date
// texts of protocols (no time zone database is involved).
#include <cstdint>
#include <string_view>

namespace util {

struct CivilDate {
  std::int64_t year = 1970;
  unsigned month = 1;  // 1 to 12
  unsigned day = 1;    // 1 to 31
};

std::int64_t days_from_civil(const CivilDate& date);
CivilDate civil_from_days(std::int64_t days);

// "Jan" to "Dec" for 1 to 12, as protocols write months.
std::string_view month_abbreviation(unsigned month);

}  // namespace util
