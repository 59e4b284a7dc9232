/*
 * Decodes UTF-8 one unit at a time and builds checking, repairing, trimming, splitting and
 * lower-casing on that single decoder. Each scan starts at offset 0 and advances by the size of
 * the unit just read, which is at least 1, so it ends even on malformed bytes. The trimming and
 * splitting functions return views into the caller's text, which must outlive them, while
 * lossy_utf8 and lower return strings of their own.
 */
#include "util/utf8.hpp"

#include <glib.h>

namespace util {

Utf8Unit utf8_unit(std::string_view text, std::size_t at) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char lead = byte(at);
  if (lead < 0x80) return {lead, 1};
  std::size_t len = 0;
  char32_t cp = 0;
  // The range of the second byte narrows where the lead byte allows overlong forms, surrogates
  // or values past U+10FFFF.
  unsigned char lo = 0x80, hi = 0xBF;
  // C0 and C1 are left out because they could only start overlong forms; they reach the last
  // branch, like stray continuation bytes and F5 to FF.
  if (lead >= 0xC2 && lead <= 0xDF) {
    len = 2;
    cp = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    len = 3;
    cp = lead & 0x0F;
    if (lead == 0xE0) lo = 0xA0;
    if (lead == 0xED) hi = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    len = 4;
    cp = lead & 0x07;
    if (lead == 0xF0) lo = 0x90;
    if (lead == 0xF4) hi = 0x8F;
  } else {
    return {std::nullopt, 1};
  }
  for (std::size_t k = 1; k < len; ++k) {
    // Text that ends inside a sequence gives one invalid unit of the bytes present: E2 82 at the
    // end returns size 2.
    if (at + k >= text.size()) return {std::nullopt, k};
    const unsigned char next = byte(at + k);
    // The offending byte is not counted, so the scan reads it next as a lead: E2 41 gives an
    // invalid unit of size 1, then "A".
    if (next < (k == 1 ? lo : 0x80) || next > (k == 1 ? hi : 0xBF)) return {std::nullopt, k};
    // Six bits are added per continuation byte: E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
    cp = (cp << 6) | (next & 0x3F);
  }
  return {cp, len};
}

bool valid_utf8(std::string_view text) {
  for (std::size_t at = 0; at < text.size();) {
    const Utf8Unit u = utf8_unit(text, at);
    if (!u.code_point) return false;
    at += u.size;
  }
  return true;
}

std::string lossy_utf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (std::size_t at = 0; at < bytes.size();) {
    const Utf8Unit u = utf8_unit(bytes, at);
    if (u.code_point)
      out.append(bytes.substr(at, u.size));
    else
      out.append(kReplacementCharacter);
    at += u.size;
  }
  return out;
}

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

namespace {

bool white_unit(const Utf8Unit& u) { return u.code_point && is_white_space(*u.code_point); }

// [begin, end) of the text between its leading and trailing white space.
std::pair<std::size_t, std::size_t> inner(std::string_view text) {
  // begin at text.size() means that no other unit than white space was seen yet; no real offset in
  // the loop can equal it.
  std::size_t begin = text.size(), end = 0;
  for (std::size_t at = 0; at < text.size();) {
    const Utf8Unit u = utf8_unit(text, at);
    if (!white_unit(u)) {
      if (begin == text.size()) begin = at;
      end = at + u.size;
    }
    at += u.size;
  }
  return begin < end ? std::pair{begin, end} : std::pair{text.size(), text.size()};
}

}  // namespace

std::string_view trim_white(std::string_view text) {
  const auto [begin, end] = inner(text);
  return text.substr(begin, end - begin);
}

std::string_view trim_white_end(std::string_view text) {
  const auto [begin, end] = inner(text);
  // For blank text inner gives an empty range at the end, so cutting at end would return all the
  // white space instead of nothing.
  return begin < end ? text.substr(0, end) : text.substr(0, 0);
}

bool is_blank(std::string_view text) { return trim_white(text).empty(); }

bool has_white_space(std::string_view text) {
  for (std::size_t at = 0; at < text.size();) {
    const Utf8Unit u = utf8_unit(text, at);
    if (white_unit(u)) return true;
    at += u.size;
  }
  return false;
}

std::vector<std::string_view> split_white_space(std::string_view text) {
  std::vector<std::string_view> words;
  std::size_t start = 0;
  for (std::size_t at = 0; at < text.size();) {
    const Utf8Unit u = utf8_unit(text, at);
    if (white_unit(u)) {
      // Two separators in a row leave start equal to at, which keeps empty words out.
      if (at > start) words.push_back(text.substr(start, at - start));
      start = at + u.size;
    }
    at += u.size;
  }
  if (text.size() > start) words.push_back(text.substr(start));
  return words;
}

std::string lower(std::string_view text) {
  const std::string valid = lossy_utf8(text);
  // GLib expects valid UTF-8, hence the lossy copy; its result must be released with g_free.
  gchar* low = g_utf8_strdown(valid.data(), static_cast<gssize>(valid.size()));
  std::string out(low);
  g_free(low);
  return out;
}

}  // namespace util
