#include "oauth/helpers.hpp"

#include <glib.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <openssl/sha.h>

#include <array>
#include <stdexcept>

#include "util/base64.hpp"
#include "util/json.hpp"

namespace oauth {
namespace {

constexpr const char* kHex = "0123456789abcdef";

std::string uuid_simple() {
  std::array<unsigned char, 16> b{};
  if (RAND_bytes(b.data(), static_cast<int>(b.size())) != 1) throw std::runtime_error("no system entropy");
  b[6] = static_cast<unsigned char>((b[6] & 0x0F) | 0x40);  // version 4
  b[8] = static_cast<unsigned char>((b[8] & 0x3F) | 0x80);  // RFC variant
  std::string out;
  for (unsigned char c : b) {
    out += kHex[c >> 4];
    out += kHex[c & 15];
  }
  return out;
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}


}  // namespace

namespace {

bool white(gunichar c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

}  // namespace

std::string trim_white(std::string_view text) {
  if (!g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr)) {
    // Not UTF-8: only ASCII white space can be recognised.
    auto b = text.find_first_not_of(" \t\n\v\f\r");
    if (b == std::string_view::npos) return "";
    auto e = text.find_last_not_of(" \t\n\v\f\r");
    return std::string(text.substr(b, e - b + 1));
  }
  const char* begin = text.data();
  const char* end = text.data() + text.size();
  while (begin < end && white(g_utf8_get_char(begin))) begin = g_utf8_next_char(begin);
  while (end > begin) {
    const char* prev = g_utf8_find_prev_char(begin, end);
    if (!prev || !white(g_utf8_get_char(prev))) break;
    end = prev;
  }
  return std::string(begin, end);
}

std::string new_uuid() {
  std::string s = uuid_simple();
  return s.substr(0, 8) + "-" + s.substr(8, 4) + "-" + s.substr(12, 4) + "-" + s.substr(16, 4) + "-" +
         s.substr(20);
}

std::string random_string(std::size_t n) {
  std::string out;
  while (out.size() < n) out += uuid_simple();
  out.resize(n);
  return out;
}

std::string code_challenge(std::string_view verifier) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(verifier.data()), verifier.size(), digest);
  return util::base64url(std::string_view(reinterpret_cast<const char*>(digest), sizeof digest));
}

std::string pct_encode(std::string_view text) {
  std::string out;
  for (unsigned char c : text) {
    bool keep = (c < 0x80 && std::isalnum(c)) || c == '-' || c == '.' || c == '_' || c == '~';
    if (keep) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += "0123456789ABCDEF"[c >> 4];
      out += "0123456789ABCDEF"[c & 15];
    }
  }
  return out;
}

std::string pct_decode(std::string_view text) {
  std::string bytes;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '+') {
      bytes += ' ';
    } else if (c == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 &&
               hex_value(text[i + 2]) >= 0) {
      bytes += static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2]));
      i += 2;
    } else {
      bytes += c;
    }
  }
  // Each byte that starts no valid sequence becomes U+FFFD; NUL bytes are kept.
  std::string out;
  const char* p = bytes.data();
  const char* end = p + bytes.size();
  while (p < end) {
    gunichar c = g_utf8_get_char_validated(p, end - p);
    if (*p == '\0') {
      out += '\0';
      ++p;
    } else if (c == static_cast<gunichar>(-1) || c == static_cast<gunichar>(-2)) {
      out += "\xEF\xBF\xBD";
      ++p;
    } else {
      const char* next = g_utf8_next_char(p);
      out.append(p, next);
      p = next;
    }
  }
  return out;
}

std::optional<std::string> email_from_id_token(std::string_view token) {
  auto first = token.find('.');
  if (first == std::string_view::npos) return std::nullopt;
  auto rest = token.substr(first + 1);
  auto payload = rest.substr(0, rest.find('.'));
  auto decoded = util::unbase64url(payload);
  if (!decoded) return std::nullopt;
  util::Json j;
  try {
    j = util::Json::parse(*decoded);
  } catch (const util::Json::exception&) {
    return std::nullopt;
  }
  if (!j.is_object()) return std::nullopt;
  auto it = j.find("email");
  if (it == j.end()) it = j.find("preferred_username");
  if (it == j.end() || !it->is_string()) return std::nullopt;
  std::string claim = it->get<std::string>();
  if (!g_utf8_validate(claim.data(), static_cast<gssize>(claim.size()), nullptr)) return std::nullopt;
  gchar* lower = g_utf8_strdown(claim.data(), static_cast<gssize>(claim.size()));
  std::string out(lower);
  g_free(lower);
  return out;
}

}  // namespace oauth
