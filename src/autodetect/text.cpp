/*
 * Trims, searches, compares and checks text that may hold broken UTF-8. The Unicode-aware
 * functions walk the bytes through one strict decoder, which reports an invalid sequence without
 * moving, so each caller decides how to go on: trimming and searching step over the bad byte,
 * validation stops. Case handling touches ASCII letters alone and leaves other bytes as they are.
 */
#include "autodetect/text.hpp"

#include <cstdint>
#include <optional>

namespace autodetect {
namespace {

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

// Decodes one UTF-8 sequence at `at`; nullopt (and no advance) when it is not valid.
std::optional<char32_t> decode(std::string_view s, std::size_t& at) {
  auto b = static_cast<unsigned char>(s[at]);
  if (b < 0x80) {
    ++at;
    return b;
  }
  int len;
  char32_t cp;
  // C0 and C1 could only begin overlong forms, and bytes from F5 up only values past U+10FFFF.
  if (b >= 0xC2 && b <= 0xDF) {
    len = 2;
    cp = b & 0x1F;
  } else if (b >= 0xE0 && b <= 0xEF) {
    len = 3;
    cp = b & 0x0F;
  } else if (b >= 0xF0 && b <= 0xF4) {
    len = 4;
    cp = b & 0x07;
  } else {
    return std::nullopt;
  }
  if (at + len > s.size()) return std::nullopt;
  for (int i = 1; i < len; ++i) {
    auto c = static_cast<unsigned char>(s[at + i]);
    if ((c & 0xC0) != 0x80) return std::nullopt;
    // Each continuation byte adds six bits: E2 80 89 goes from 0x2 to 0x80 to 0x2009, a thin
    // space.
    cp = (cp << 6) | (c & 0x3F);
  }
  // Overlong forms, surrogates and values past U+10FFFF.
  if ((len == 3 && cp < 0x800) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)) ||
      (cp >= 0xD800 && cp <= 0xDFFF))
    return std::nullopt;
  at += len;
  return cp;
}

}  // namespace

std::string trim_space(std::string_view text) {
  std::size_t begin = 0, end = 0, at = 0;
  bool seen = false;
  while (at < text.size()) {
    std::size_t start = at;
    auto cp = decode(text, at);
    if (!cp) {
      // An invalid byte is not white space.
      at = start + 1;
    } else if (is_white_space(*cp)) {
      // White space leaves the end where it was, so inner spaces are kept and trailing ones
      // dropped: " a b " gives begin 1 and end 4.
      continue;
    }
    if (!seen) begin = start;
    seen = true;
    end = at;
  }
  return seen ? std::string(text.substr(begin, end - begin)) : std::string();
}

bool has_space(std::string_view text) {
  std::size_t at = 0;
  while (at < text.size()) {
    auto cp = decode(text, at);
    if (!cp) {
      // The decoder did not advance, so without this step the loop would never end.
      ++at;
    } else if (is_white_space(*cp)) {
      return true;
    }
  }
  return false;
}

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

bool iequals_ascii(std::string_view a, std::string_view b) {
  return a.size() == b.size() && ascii_lower(a) == ascii_lower(b);
}

bool valid_utf8(std::string_view text) {
  std::size_t at = 0;
  while (at < text.size()) {
    if (!decode(text, at)) return false;
  }
  return true;
}

}  // namespace autodetect
