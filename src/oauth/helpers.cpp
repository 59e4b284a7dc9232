#include "oauth/helpers.hpp"

#include <openssl/evp.h>
#include <openssl/rand.h>
#include <openssl/sha.h>

#include <algorithm>
#include <array>
#include <stdexcept>

#include "util/base64.hpp"
#include "util/json.hpp"
#include "util/percent.hpp"
#include "util/utf8.hpp"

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

}  // namespace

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

std::string pct_encode(std::string_view text) { return util::percent_encode(text, "-._~"); }

std::string pct_decode(std::string_view text) {
  // A "+" is a space; a "%2B" is the plus sign, so the spaces go first.
  std::string plus_as_space(text);
  std::replace(plus_as_space.begin(), plus_as_space.end(), '+', ' ');
  return util::lossy_utf8(util::percent_decode(plus_as_space));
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
  return util::lower(it->get<std::string>());
}

}  // namespace oauth
