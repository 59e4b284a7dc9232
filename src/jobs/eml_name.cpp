/*
 * Forms the file name of a saved message from its UID and subject, and the name of a year folder
 * from a date in seconds since 1970.
 */
#include "jobs/eml_name.hpp"

#include <fmt/format.h>

#include "util/civil_date.hpp"
#include "util/safe_filename.hpp"
#include "util/utf8.hpp"

namespace jobs {

std::string eml_name(std::uint32_t uid, const std::optional<std::string>& subject) {
  const std::string_view s = subject ? std::string_view(*subject) : std::string_view();
  std::size_t at = 0;
  // Advances by whole UTF-8 units, so the cut never falls inside a character.
  for (int n = 0; n < 60 && at < s.size(); ++n) at += util::utf8_unit(s, at).size;
  return util::safe_filename(fmt::format("{} - {}.eml", uid, s.substr(0, at)));
}

std::string year_of(std::optional<std::int64_t> date) {
  // Far outside the range either way; kept away from the overflow of the day count below.
  if (!date || *date < -(std::int64_t{1} << 52) || *date > (std::int64_t{1} << 52)) return "sem-data";
  const std::int64_t secs = *date;
  // Rounds down for dates before 1970: -1 gives (-1 - 86399) / 86400 = -1, a day in 1969, where
  // plain division would give 0 and so 1970.
  const std::int64_t days = secs >= 0 ? secs / 86400 : (secs - 86399) / 86400;
  const std::int64_t year = util::civil_from_days(days).year;
  if (year < -262144 || year > 262143) return "sem-data";
  if (year > 9999) return fmt::format("+{}", year);
  // The sign is written apart so that four digits follow it: -5 gives "-0005".
  if (year < 0) return fmt::format("-{:04}", -year);
  return fmt::format("{:04}", year);
}

}  // namespace jobs
