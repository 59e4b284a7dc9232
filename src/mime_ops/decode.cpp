/*
 * Undoes the transfer encoding of a part's body, for the whole content or for a prefix of it. Both
 * entry points take the body from the part, read its encoding with a missing header counting as
 * 7bit, and hand base64 and quoted-printable to the same two strict decoders. Those append to the
 * caller's string and return false at a fault with the output so far left in it, so the callers
 * drop the string then. The whole-content path reports failure as a text, the prefix path as
 * nullopt.
 */
#include "mime_ops/decode.hpp"

#include <fmt/format.h>

#include <array>

#include "util/ascii.hpp"
#include "util/utf8.hpp"

namespace mime_ops {
namespace {

// Maps a byte to its 6-bit value, 'A' to 0 and '/' to 63, and the rest to -1. The index goes
// through unsigned char because a plain char above 0x7F may be negative.
constexpr std::array<signed char, 256> base64_table() {
  std::array<signed char, 256> t{};
  for (auto& v : t) v = -1;
  const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  for (int i = 0; i < 64; ++i) t[static_cast<unsigned char>(alphabet[i])] = static_cast<signed char>(i);
  return t;
}

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Strict Base64: the alphabet and line white space only, whole quads, "=" padding only at the very
// end.
bool decode_base64(std::string_view in, std::string& out) {
  static constexpr auto table = base64_table();
  out.reserve(in.size() / 4 * 3);
  std::uint32_t quad = 0;
  int have = 0, pad = 0;
  for (char c : in) {
    if (is_space(c)) continue;
    if (c == '=') {
      // Padding needs two or three digits before it. In "TQ==" the digits 19 and 16 make 1232, and
      // 1232 >> 4 is 77, the byte 'M'; three digits hold 18 bits, hence the shifts by 10 and 2.
      if (have < 2 || ++pad + have > 4) return false;
      if (have + pad == 4) {
        out += static_cast<char>(quad >> (have == 2 ? 4 : 10));
        if (have == 3) out += static_cast<char>((quad >> 2) & 0xFF);
        have = 4;  // the quad is done: nothing may follow
      }
      continue;
    }
    const int v = table[static_cast<unsigned char>(c)];
    if (v < 0 || pad || have == 4) return false;
    quad = (quad << 6) | static_cast<std::uint32_t>(v);
    if (++have == 4) {
      out += static_cast<char>(quad >> 16);
      out += static_cast<char>((quad >> 8) & 0xFF);
      out += static_cast<char>(quad & 0xFF);
      quad = 0;
      have = 0;
    }
  }
  // Empty input passes. "TQ=" ends with two digits and one pad, so it fails as an unfinished quad.
  return have == 0 || (have == 4 && pad > 0);
}

// Quoted-printable: "=XX" escapes, soft line breaks, trailing white space of a line dropped.
bool decode_quoted_printable(std::string_view in, std::string& out) {
  out.reserve(in.size());
  std::size_t i = 0;
  while (i < in.size()) {
    std::size_t eol = in.find('\n', i);
    const bool has_eol = eol != std::string_view::npos;
    std::string_view line = in.substr(i, has_eol ? eol - i : std::string_view::npos);
    const std::size_t next = has_eol ? eol + 1 : in.size();
    // The CR goes first so that blanks before it are trimmed too; an '=' followed by blanks then
    // stands last and counts as a soft break.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    while (!line.empty() && (line.back() == ' ' || line.back() == '\t')) line.remove_suffix(1);
    bool soft = false;
    for (std::size_t k = 0; k < line.size(); ++k) {
      if (line[k] != '=') {
        out += line[k];
        continue;
      }
      if (k + 1 == line.size()) {
        soft = true;
        break;
      }
      // An escape cut short by the line's end gives -1 and fails; "=3D" gives 3 * 16 + 13 = 61, an
      // '='.
      const int hi = k + 2 < line.size() ? util::hex_digit(line[k + 1]) : -1;
      const int lo = k + 2 < line.size() ? util::hex_digit(line[k + 2]) : -1;
      if (hi < 0 || lo < 0) return false;
      out += static_cast<char>(hi * 16 + lo);
      k += 2;
    }
    // A hard line break stays as it is written.
    if (has_eol && !soft) out += eol > i && in[eol - 1] == '\r' ? "\r\n" : "\n";
    i = next;
  }
  return true;
}

bool as_is(std::string_view encoding) {
  return encoding == "7bit" || encoding == "8bit" || encoding == "binary" || encoding.empty();
}

}  // namespace

std::optional<std::string> decoded_start(const Part& part, std::size_t bytes) {
  const auto reached = part.body();
  if (!reached) return std::nullopt;
  const std::string_view body = *reached;
  const std::string encoding = part.transfer_encoding().value_or("7bit");
  std::string out;
  if (as_is(encoding)) return std::string(body.substr(0, bytes));
  if (encoding == "base64") {
    // The whole quads the bytes asked for take (line white space left out), read as the whole
    // content is.
    const std::size_t want = (bytes + 2) / 3 * 4;
    // For 4 bytes `want` is 6 / 3 * 4 = 8 digits. A cut at a multiple of four leaves no partial
    // quad unless the body itself ends in one.
    std::size_t end = 0;
    for (std::size_t seen = 0; end < body.size() && seen < want; ++end)
      if (!is_space(body[end])) ++seen;
    if (!decode_base64(body.substr(0, end), out)) return std::nullopt;
  } else if (encoding == "quoted-printable") {
    // Whole lines, enough for the bytes asked for even if every one is escaped.
    const std::size_t eol = body.find('\n', std::min(body.size(), 3 * bytes));
    if (!decode_quoted_printable(body.substr(0, eol == std::string_view::npos ? eol : eol + 1), out))
      return std::nullopt;
  } else {
    return std::nullopt;
  }
  // Whole quads or lines can overshoot the request; the min keeps a shorter result from being
  // filled up with zero bytes.
  out.resize(std::min(out.size(), bytes));
  return out;
}

util::Result<std::string> decode_content(const LeafPart& leaf) {
  const auto reached = leaf.part.body();
  if (!reached) return util::fail(fmt::format("posições inválidas para a parte {}", leaf.id));
  const std::string_view body = *reached;
  const std::string encoding = leaf.part.transfer_encoding().value_or("7bit");
  std::string out;
  if (as_is(encoding)) {
    out.assign(body);
    return out;
  }
  if (encoding == "base64") {
    if (!decode_base64(body, out))
      return util::fail(
          fmt::format("a parte {} não pode ser descodificada: o conteúdo base64 está danificado", leaf.id));
    return out;
  }
  if (encoding == "quoted-printable") {
    if (!decode_quoted_printable(body, out))
      return util::fail(fmt::format(
          "a parte {} não pode ser descodificada: o conteúdo quoted-printable está danificado", leaf.id));
    return out;
  }
  return util::fail(fmt::format("a parte {} não pode ser descodificada: codificação desconhecida: {}",
                                leaf.id, util::lossy_utf8(encoding)));
}

}  // namespace mime_ops
