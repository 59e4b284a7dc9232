/*
 * Turns mailbox names in modified UTF-7 into UTF-8. decode_mutf7 copies plain text and hands each
 * run between "&" and "-" to decode_run, which goes from Base64 characters to bytes, then to
 * UTF-16 units, then through append_utf8 to the output.
 */
#include "util/mutf7.hpp"

#include <cstdint>
#include <vector>

namespace util {

namespace {

int b64_value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

// Expects no surrogates; decode_run has combined or replaced them. U+00E9 takes the two-byte
// branch and becomes C3 A9.
void append_utf8(std::string& out, std::uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// Decodes one run (the text between "&" and "-"); false when it holds a character outside
// the Base64 alphabet (after "," became "/").
bool decode_run(std::string_view run, std::string& out) {
  std::vector<std::uint8_t> bytes;
  std::uint32_t bits = 0;
  int nbits = 0;
  for (char c : run) {
    int v = b64_value(c == ',' ? '/' : c);
    // Nothing has been written to out yet, so a refused run leaves it unchanged.
    if (v < 0) return false;
    bits = (bits << 6) | static_cast<std::uint32_t>(v);
    nbits += 6;
    // Leftover bits wait in the low end of bits until a byte is full. "AOk" gives 0, 14, 36, which
    // is 18 bits: bytes 00 and E9, with the last two bits dropped.
    if (nbits >= 8) {
      nbits -= 8;
      bytes.push_back(static_cast<std::uint8_t>((bits >> nbits) & 0xFF));
    }
  }
  const std::size_t units = bytes.size() / 2;  // an odd last byte is dropped
  for (std::size_t i = 0; i < units; ++i) {
    std::uint32_t u = (std::uint32_t(bytes[2 * i]) << 8) | bytes[2 * i + 1];
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units) {
      std::uint32_t lo = (std::uint32_t(bytes[2 * i + 2]) << 8) | bytes[2 * i + 3];
      if (lo >= 0xDC00 && lo <= 0xDFFF) {
        // D83D followed by DE00 gives 0x10000 + 0xF400 + 0x200 = U+1F600; the extra increment
        // skips the low half.
        append_utf8(out, 0x10000 + ((u - 0xD800) << 10) + (lo - 0xDC00));
        ++i;
        continue;
      }
    }
    // A surrogate without its partner is replaced alone, and the next unit is still decoded on its
    // own.
    append_utf8(out, (u >= 0xD800 && u <= 0xDFFF) ? 0xFFFD : u);
  }
  return true;
}

}  // namespace

std::string decode_mutf7(std::string_view name) {
  std::string out;
  out.reserve(name.size());
  std::size_t i = 0;
  while (i < name.size()) {
    std::size_t amp = name.find('&', i);
    if (amp == std::string_view::npos) {
      out.append(name.substr(i));
      break;
    }
    out.append(name.substr(i, amp - i));
    std::size_t dash = name.find('-', amp + 1);
    if (dash == std::string_view::npos) {
      out.append(name.substr(amp));
      break;
    }
    std::string_view run = name.substr(amp + 1, dash - amp - 1);
    // "&-" is how a literal ampersand is written.
    if (run.empty()) {
      out += '&';
    } else {
      std::string decoded;
      if (decode_run(run, decoded))
        out += decoded;
      else
        out.append(name.substr(amp, dash - amp + 1));
    }
    i = dash + 1;
  }
  return out;
}

}  // namespace util
