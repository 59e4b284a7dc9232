#pragma once
// Names of the message files and year folders the mail jobs write.
#include <cstdint>
#include <optional>
#include <string>

namespace jobs {

// "<uid> - <first 60 characters of the subject>.eml", made safe by util::safe_filename.
std::string eml_name(std::uint32_t uid, const std::optional<std::string>& subject);

// The UTC year of a date as strftime "%Y" writes it (at least four digits; "+" after 9999, "-"
// before year 0), or "sem-data" without a date or outside years -262144 to 262143.
std::string year_of(std::optional<std::int64_t> date);

}  // namespace jobs
