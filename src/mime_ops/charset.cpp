/*
 * Turns header text of uncertain encoding into UTF-8. decode_encoded_words scans for encoded
 * words; word_at checks the shape of each, word_bytes undoes its Q or Base64 coding, and to_utf8
 * converts the bytes from the named charset. Whatever cannot be converted goes through raw_text,
 * so bad input degrades to readable text and is not reported as an error. without_controls is a
 * separate pass over text that is already UTF-8.
 */
#include "mime_ops/charset.hpp"

#include <gmime/gmime.h>

#include <algorithm>
#include <optional>
#include <vector>

#include "util/ascii.hpp"
#include "util/utf8.hpp"

namespace mime_ops {
namespace {

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// The bytes of an encoded word's text, or none when the text does not decode.
std::optional<std::string> word_bytes(char encoding, std::string_view text) {
  std::string out;
  if (encoding == 'q' || encoding == 'Q') {
    for (std::size_t i = 0; i < text.size(); ++i) {
      const char c = text[i];
      if (c == '_') {
        out += ' ';
      } else if (c == '=') {
        // Two digits must follow: "=C3" gives 12 * 16 + 3 = 0xC3, while "=C" at the end rejects
        // the whole word.
        if (i + 2 >= text.size()) return std::nullopt;
        const int hi = util::hex_digit(text[i + 1]), lo = util::hex_digit(text[i + 2]);
        if (hi < 0 || lo < 0) return std::nullopt;
        out += static_cast<char>(hi * 16 + lo);
        i += 2;
      } else {
        out += c;
      }
    }
    return out;
  }
  if (encoding != 'b' && encoding != 'B') return std::nullopt;
  // Strict: only the alphabet, padding at the end; a word that is not whole Base64 is text.
  if (text.size() % 4 != 0) return std::nullopt;
  gsize len = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    const bool alpha =
        (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
    // "=" is accepted in the last two places only: "TQ==" passes, "T=Q=" fails at its second
    // character.
    if (!alpha && !(c == '=' && i + 2 >= text.size())) return std::nullopt;
    // Rejects a letter after padding, as in "TQ=A", which the position test alone would let
    // through.
    if (c != '=' && i > 0 && text[i - 1] == '=') return std::nullopt;
  }
  std::string copy(text);
  guchar* data = g_base64_decode(copy.c_str(), &len);
  out.assign(reinterpret_cast<const char*>(data), len);
  g_free(data);
  return out;
}

struct Word {
  std::size_t begin = 0, end = 0;  // in the text, "=?" to "?=" inclusive
  std::string charset;             // lower case, language suffix dropped
  std::string bytes;
};

// The encoded word that starts at `at`, if one does.
std::optional<Word> word_at(std::string_view text, std::size_t at) {
  if (text.compare(at, 2, "=?") != 0) return std::nullopt;
  const std::size_t q1 = text.find('?', at + 2);
  if (q1 == std::string_view::npos || q1 + 2 >= text.size() || text[q1 + 2] != '?') return std::nullopt;
  // The search starts after the second "?", so a payload that begins with "=", as in
  // "=?utf-8?Q?=C3=A9?=", is not mistaken for the closing mark.
  const std::size_t close = text.find("?=", q1 + 3);
  if (close == std::string_view::npos) return std::nullopt;
  std::string_view charset = text.substr(at + 2, q1 - at - 2);
  const std::string_view payload = text.substr(q1 + 3, close - q1 - 3);
  for (char c : charset)
    if (is_space(c) || c == '?') return std::nullopt;
  for (char c : payload)
    if (is_space(c)) return std::nullopt;
  if (charset.empty()) return std::nullopt;
  auto bytes = word_bytes(text[q1 + 1], payload);
  if (!bytes) return std::nullopt;
  // "utf-8*en" becomes "utf-8", so words differing only in language can still be joined.
  if (const std::size_t star = charset.find('*'); star != std::string_view::npos)
    charset = charset.substr(0, star);
  return Word{at, close + 2, util::ascii_lower(charset), std::move(*bytes)};
}

}  // namespace

// Valid UTF-8 is kept as it is; otherwise every byte is read as Latin-1, which cannot fail. Byte
// 0xE9 becomes 0xC3 0xA9, "é".
std::string raw_text(std::string_view bytes) {
  if (util::valid_utf8(bytes)) return std::string(bytes);
  std::string out;
  // A byte grows to two at most, so this is enough for the worst case.
  out.reserve(bytes.size() * 2);
  for (char ch : bytes) {
    const auto c = static_cast<unsigned char>(ch);
    if (c < 0x80) {
      out += ch;
    } else {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

std::string to_utf8(std::string_view bytes, std::string_view charset) {
  std::string name(charset.substr(0, charset.find('*')));
  const std::string lowered = util::ascii_lower(name);
  if (lowered.empty() || lowered == "utf-8" || lowered == "utf8" || lowered == "us-ascii" ||
      lowered == "ascii")
    return raw_text(bytes);
  const char* iconv_name = g_mime_charset_iconv_name(name.c_str());
  gsize written = 0;
  GError* error = nullptr;
  gchar* converted = g_convert(bytes.data(), static_cast<gssize>(bytes.size()), "UTF-8",
                               iconv_name ? iconv_name : name.c_str(), nullptr, &written, &error);
  // One invalid sequence or an unknown charset fails the whole conversion, and the original bytes
  // are used instead.
  if (!converted) {
    g_clear_error(&error);
    return raw_text(bytes);
  }
  std::string out(converted, written);
  g_free(converted);
  return out;
}

std::string decode_encoded_words(std::string_view text) {
  std::string out;
  // Conversion waits until the run ends, because a multibyte character may be split between two
  // words and neither half would convert alone.
  std::optional<Word> run;  // adjacent words of one charset, bytes joined
  const auto flush_run = [&] {
    if (run) out += to_utf8(run->bytes, run->charset);
    run.reset();
  };
  std::size_t i = 0, plain_from = 0;
  while (i < text.size()) {
    std::optional<Word> w;
    if (text[i] == '=') w = word_at(text, i);
    if (!w) {
      // A "=" that starts no valid word is ordinary text; it stays in the gap copied later.
      ++i;
      continue;
    }
    const std::string_view gap = text.substr(plain_from, i - plain_from);
    // An empty gap counts as adjacent too. Without a run there is no earlier word, so leading
    // white space is kept.
    const bool adjacent = run && std::all_of(gap.begin(), gap.end(), is_space);
    const std::size_t end = w->end;
    if (adjacent && w->charset == run->charset) {
      run->bytes += w->bytes;
    } else {
      // The earlier word must be written out before the gap and the new word, or the text would
      // change order.
      flush_run();
      if (!adjacent) out += raw_text(gap);  // between adjacent words the white space goes
      run = std::move(w);
    }
    i = plain_from = end;
  }
  flush_run();
  out += raw_text(text.substr(plain_from));
  return out;
}

std::string without_controls(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  for (std::size_t i = 0; i < utf8.size(); ++i) {
    const auto c = static_cast<unsigned char>(utf8[i]);
    if (c < 0x20 || c == 0x7F) {
      // One underscore per control character, so line breaks and tabs are replaced as well.
      out += '_';
    } else if (c == 0xC2 && i + 1 < utf8.size() && static_cast<unsigned char>(utf8[i + 1]) >= 0x80 &&
               static_cast<unsigned char>(utf8[i + 1]) <= 0x9F) {
      // U+0080 to U+009F take two bytes in UTF-8: C2 85 becomes a single underscore, while C2 A0
      // is outside the range and stays.
      out += '_';
      ++i;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

}  // namespace mime_ops
