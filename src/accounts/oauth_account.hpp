#pragma once
// Adding an account through the browser sign-in of Microsoft, Google or Zoho.
#include <optional>
#include <string>

#include "db/locked.hpp"
#include "db/records.hpp"
#include "oauth/login.hpp"
#include "util/error.hpp"

namespace accounts {

struct NewOAuthAccount {
  std::string provider;  // a word of oauth::kProviders, or "gmail" for Google
  std::string label;
  std::optional<std::string> hint;
  std::optional<std::string> host;  // Zoho: the IMAP host the user chose
};

// The Zoho IMAP host before the sign-in, its region and accounts server.
struct ZohoPlace {
  std::string host;
  std::string region;           // "zoho.eu"
  std::string accounts_server;  // "https://accounts.zoho.eu"
};
ZohoPlace zoho_place(const std::optional<std::string>& host_argument);
// The host after the sign-in, from the accounts server the provider reported.
std::string zoho_host_after(const std::string& host_before, const std::string& accounts_server);

// Holds the index lock only to read the client settings and to store the account.
util::Result<db::Account> add_oauth_account(db::Locked& db, const NewOAuthAccount& input,
                                            const oauth::OpenBrowser& open_browser);

}  // namespace accounts
