/*
 * Repairs, trims and lower-cases UTF-8 text on top of one strict decoder, next_char. The loops in
 * lossy_utf8 and trim advance by the length it returns, or by its count of bad bytes when it
 * returns 0, so they move forward on any input. The trimming functions return views into the
 * caller's text, which must outlive them.
 */
#include "mime_ops/text.hpp"

#include <glib.h>

#include <cstdint>

namespace mime_ops {
namespace {

// Decodes one well-formed UTF-8 sequence at `i`; returns its length, 0 when ill-formed. On an
// ill-formed one, `bad` is the length of its maximal subpart (at least 1).
std::size_t next_char(std::string_view s, std::size_t i, char32_t& cp, std::size_t& bad) {
  const auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char c = b(i);
  bad = 1;
  if (c < 0x80) {
    cp = c;
    return 1;
  }
  std::size_t len = 0;
  unsigned char lo = 0x80, hi = 0xBF;
  // C0 and C1 could only start overlong forms, so they fall through to the rejecting branch with
  // stray continuation bytes.
  if (c >= 0xC2 && c <= 0xDF) {
    len = 2;
    cp = c & 0x1F;
  } else if (c >= 0xE0 && c <= 0xEF) {
    len = 3;
    cp = c & 0x0F;
    // Only the second byte's range narrows: after E0 and F0 it shuts out overlong forms, after ED
    // the surrogates, after F4 anything above U+10FFFF.
    if (c == 0xE0) lo = 0xA0;
    if (c == 0xED) hi = 0x9F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    len = 4;
    cp = c & 0x07;
    if (c == 0xF0) lo = 0x90;
    if (c == 0xF4) hi = 0x8F;
  } else {
    return 0;
  }
  for (std::size_t k = 1; k < len; ++k) {
    if (i + k >= s.size()) return 0;
    const unsigned char t = b(i + k);
    if (t < (k == 1 ? lo : 0x80) || t > (k == 1 ? hi : 0xBF)) return 0;
    // E2 82 AC builds 0x2, 0x82, then 0x20AC. If the third byte were 0x41, `bad` would be 2 and
    // the 0x41 would be decoded afresh as "A".
    cp = (cp << 6) | (t & 0x3F);
    bad = k + 1;
  }
  return len;
}

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

}  // namespace

std::string lossy_utf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  std::size_t i = 0;
  while (i < bytes.size()) {
    char32_t cp = 0;
    std::size_t bad = 1;
    const std::size_t n = next_char(bytes, i, cp, bad);
    if (n) {
      out.append(bytes.substr(i, n));
      i += n;
    } else {
      out.append("\xEF\xBF\xBD");
      i += bad;
    }
  }
  return out;
}

// Leading and trailing white space; the text is assumed valid UTF-8 (invalid bytes count as
// non-space).
std::string_view trim(std::string_view text) {
  std::size_t start = 0;
  while (start < text.size()) {
    char32_t cp = 0;
    std::size_t bad = 1;
    const std::size_t n = next_char(text, start, cp, bad);
    if (!n || !is_white_space(cp)) break;
    start += n;
  }
  // Starting at `start` makes an all-space text yield an empty view.
  std::size_t end = start;  // end of the last non-space character
  for (std::size_t i = start; i < text.size();) {
    char32_t cp = 0;
    std::size_t bad = 1;
    const std::size_t n = next_char(text, i, cp, bad);
    const std::size_t step = n ? n : bad;
    if (!n || !is_white_space(cp)) end = i + step;
    i += step;
  }
  return text.substr(start, end - start);
}

std::string_view trim_end(std::string_view text) {
  const std::string_view inner = trim(text);
  return text.substr(0, static_cast<std::size_t>(inner.data() - text.data()) + inner.size());
}

bool is_blank(std::string_view text) { return trim(text).empty(); }

// g_utf8_strdown expects valid UTF-8, hence the repair first. Its buffer is ours to free, once
// copied.
std::string lower(std::string_view text) {
  const std::string valid = lossy_utf8(text);
  gchar* low = g_utf8_strdown(valid.data(), static_cast<gssize>(valid.size()));
  std::string out(low);
  g_free(low);
  return out;
}

// Bytes outside A-Z stay as they are, so the length never changes and UTF-8 sequences survive.
std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// The value 0-15, or -1 for any other character; "b" gives 11.
int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string dashed(std::string_view part_number) {
  std::string out(part_number);
  for (char& c : out)
    if (c == '.') c = '-';
  return out;
}

}  // namespace mime_ops
