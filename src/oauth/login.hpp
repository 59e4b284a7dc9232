#pragma once
// The browser sign-in: authorization code with PKCE and a loopback redirect.
#include <functional>
#include <optional>
#include <string>

#include "oauth/provider.hpp"
#include "oauth/secret.hpp"
#include "util/error.hpp"

namespace oauth {

struct OAuthClient {
  std::string client_id;
  std::string tenant;
  std::optional<std::string> client_secret;
  std::optional<std::string> accounts_server;
  std::optional<std::string> login_hint;
  Provider provider = Provider::Microsoft;
};

struct LoginOutcome {
  std::string access_token;
  std::string refresh_token;
  std::optional<std::string> email;
  OAuthSecret secret;
};

// Opens the authorization address in the user's browser.
using OpenBrowser = std::function<util::Result<void>(const std::string& url)>;

// Blocks for up to the browser wait (300 s) plus the token exchange. Holds no lock.
util::Result<LoginOutcome> login(const OAuthClient& client, const OpenBrowser& open_browser);

// The authorization address (exposed for tests).
util::Result<std::string> authorization_url(const OAuthClient& client, const std::string& redirect,
                                            const std::string& state, const std::string& challenge);

}  // namespace oauth
