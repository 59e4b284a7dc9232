#pragma once
// The small pieces of the browser sign-in: random texts, PKCE, query coding, the ID token.
#include <optional>
#include <string>
#include <string_view>

namespace oauth {

// n lower-case hexadecimal digits taken from random version-4 UUIDs (util::new_uuid).
std::string random_string(std::size_t n);
// Base64url without padding of the SHA-256 of the verifier.
std::string code_challenge(std::string_view verifier);
// Every byte but the RFC 3986 unreserved set as %XX.
std::string pct_encode(std::string_view text);
// "+" is a space, "%XX" a byte, any other "%" stays; invalid UTF-8 becomes U+FFFD.
std::string pct_decode(std::string_view text);
// "email", else "preferred_username", of the unverified payload, lower-cased.
std::optional<std::string> email_from_id_token(std::string_view token);

}  // namespace oauth
