#pragma once
// Percent-coding ("%XX"), as URLs, HTML forms and RFC 2231 parameter values write bytes.
#include <string>
#include <string_view>

namespace util {

// Each "%" and two hexadecimal digits (either case) becomes that byte; any other "%" stays as it
// is, and decoding goes on with the byte after it. The result is bytes, not checked as UTF-8.
std::string percent_decode(std::string_view text);

// ASCII letters, digits and the bytes in `marks` stay; a space becomes "+" when `space_as_plus`
// (an HTML form); every other byte becomes "%" and two upper-case hexadecimal digits.
std::string percent_encode(std::string_view text, std::string_view marks, bool space_as_plus = false);

}  // namespace util
