#pragma once
// The keyring value of an account that signs in through OAuth.
#include <optional>
#include <string>

#include "oauth/provider.hpp"
#include "util/error.hpp"

namespace oauth {

struct OAuthSecret {
  Provider provider = Provider::Microsoft;
  std::string refresh;
  std::string client_id;
  std::optional<std::string> client_secret;
  std::string tenant;
  std::optional<std::string> accounts_server;
};

// Compact JSON, the six keys in declaration order, null for an absent optional. It always
// starts with `{"`, which is how a stored value is recognised.
util::Result<std::string> to_text(const OAuthSecret& s);
// Keys in any order, unknown keys ignored; "refresh" and "client_id" required; a missing
// provider is Microsoft; blanks around the JSON are allowed, nothing else after it.
util::Result<OAuthSecret> parse_secret(const std::string& text);
// Whether a stored value is taken as OAuth JSON rather than a password.
bool looks_like_secret(const std::string& text);

}  // namespace oauth
