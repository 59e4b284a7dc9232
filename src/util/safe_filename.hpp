#pragma once
// Names for files and folders made from mail data (subjects, part names, account labels, folder
// names): one path component that is safe on disk, never empty, never "." or "..", and short
// enough for a Linux file system once a " (n)" is added to it.
#include <cstddef>
#include <string>
#include <string_view>

namespace util {

// The longest name a Linux file system takes, in bytes.
inline constexpr std::size_t kMaxNameBytes = 255;
// Bytes kept free in every name made here for the " (n)" that unique_path may add.
inline constexpr std::size_t kCounterReserve = 16;

// Characters that may not appear in a name ("*:/<>?\| and the C0 and C1 controls) become "_";
// white space, then dots, are trimmed from both ends; an empty result is "sem-nome"; a reserved
// device name (CON, PRN, AUX, NUL, COM1-3, LPT1-2, before the first dot) gets a "_" in front;
// at most 150 characters are kept, and fewer when their UTF-8 would pass kMaxNameBytes less
// kCounterReserve: the name is then cut at a character boundary, its extension kept. Bytes that
// are not UTF-8 count as one character each and become "_".
std::string safe_filename(std::string_view text);

// `name` cut at a character boundary to at most `max_bytes` bytes, keeping its extension (the
// text from its last dot, when the dot is not the first character) unless that alone is too long.
std::string fit_name(std::string_view name, std::size_t max_bytes);

// The number of bytes of the longest start of `text` that is at most `max_bytes` long and ends
// at a character boundary.
std::size_t utf8_prefix(std::string_view text, std::size_t max_bytes);

}  // namespace util
