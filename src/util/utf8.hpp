#pragma once
// UTF-8 text as every part of the program reads it, with one rule for bytes that are not UTF-8:
// each maximal ill-formed subpart (the longest start of a well-formed sequence, at least one
// byte) is one invalid unit. It is never white space, and a lossy reading replaces it by one
// U+FFFD. U+0000 is a character like any other.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace util {

inline constexpr std::string_view kReplacementCharacter = "\xEF\xBF\xBD";

// One unit of the text at a byte offset: a character, or an invalid unit (no code point).
struct Utf8Unit {
  std::optional<char32_t> code_point;
  std::size_t size = 1;  // bytes, at least 1
};
// The unit starting at `at` (< text.size()).
Utf8Unit utf8_unit(std::string_view text, std::size_t at);

bool valid_utf8(std::string_view text);
// The bytes with each invalid unit replaced by U+FFFD.
std::string lossy_utf8(std::string_view bytes);

// The Unicode White_Space property.
bool is_white_space(char32_t c);
// The text without its leading and trailing white space.
std::string_view trim_white(std::string_view text);
// The text without its trailing white space.
std::string_view trim_white_end(std::string_view text);
// True when the text is empty or only white space.
bool is_blank(std::string_view text);
// True when the text holds a white-space character anywhere.
bool has_white_space(std::string_view text);
// The words of the text: the non-empty runs between white space.
std::vector<std::string_view> split_white_space(std::string_view text);

// Full Unicode lower-casing, of the lossy reading of the bytes.
std::string lower(std::string_view text);

}  // namespace util
