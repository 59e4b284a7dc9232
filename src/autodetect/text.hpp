#pragma once
// Small text helpers for addresses, host names and fetched documents.
#include <string>
#include <string_view>

namespace autodetect {

// Removes leading and trailing white space as Unicode defines it (the White_Space property).
std::string trim_space(std::string_view text);
// True when the text holds a Unicode white-space character anywhere.
bool has_space(std::string_view text);
// Lower-cases A to Z only.
std::string ascii_lower(std::string_view text);
bool iequals_ascii(std::string_view a, std::string_view b);
bool valid_utf8(std::string_view text);

}  // namespace autodetect
