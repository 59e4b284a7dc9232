#pragma once
// Small UTF-8 text helpers shared by the MIME code and the summaries built from FETCH replies.
#include <string>
#include <string_view>

namespace mime_ops {

// Bytes as UTF-8 text: each invalid sequence (maximal ill-formed subpart) becomes U+FFFD.
std::string lossy_utf8(std::string_view bytes);

// True when every character is Unicode white space (also for the empty text).
bool is_blank(std::string_view text);

// The text without leading and trailing Unicode white space.
std::string_view trim(std::string_view text);
std::string_view trim_end(std::string_view text);

// Full Unicode lower-casing; ASCII-only lower-casing.
std::string lower(std::string_view text);
std::string ascii_lower(std::string_view text);

// The value of a hexadecimal digit, -1 for any other character.
int hex_digit(char c);

// Every "." replaced by "-": the part number as it appears in made file names.
std::string dashed(std::string_view part_number);

}  // namespace mime_ops
