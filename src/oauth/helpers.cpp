/*
 * Supplies the sign-in with its random texts and PKCE challenge, codes query values, and reads an
 * address out of the ID token. A token that can't be read gives nullopt instead of an error.
 */
#include "oauth/helpers.hpp"

#include <openssl/evp.h>
#include <openssl/sha.h>

#include <algorithm>

#include "util/base64.hpp"
#include "util/json.hpp"
#include "util/percent.hpp"
#include "util/utf8.hpp"
#include "util/uuid.hpp"

namespace oauth {

std::string random_string(std::size_t n) {
  std::string out;
  while (out.size() < n) {
    std::string digits = util::new_uuid();
    // Each UUID leaves 32 digits, so 64 takes two rounds and 24 is cut from one.
    std::erase(digits, '-');
    out += digits;
  }
  out.resize(n);
  return out;
}

std::string code_challenge(std::string_view verifier) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(verifier.data()), verifier.size(), digest);
  // The 32 raw digest bytes are encoded, not their hexadecimal text.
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
  // Without a second dot, everything after the first is the payload.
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
  // The fallback applies only when "email" is absent; an "email" that isn't a string ends in
  // nullopt.
  if (it == j.end()) it = j.find("preferred_username");
  if (it == j.end() || !it->is_string()) return std::nullopt;
  return util::lower(it->get<std::string>());
}

}  // namespace oauth
