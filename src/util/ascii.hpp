#pragma once
// ASCII-only text rules, for protocol words, host names and hexadecimal digits: bytes outside
// ASCII (UTF-8 included) are left as they are.
#include <string>
#include <string_view>

namespace util {

// A copy with A to Z lower-cased.
std::string ascii_lower(std::string_view text);
// Equal when A to Z are compared without case.
bool iequals_ascii(std::string_view a, std::string_view b);
// The value of a hexadecimal digit (either case), -1 for any other byte.
int hex_digit(char c);

}  // namespace util
