#pragma once
// The OAuth client settings: client ids and the Microsoft tenant in the settings table, client
// secrets in the keyring.
#include <optional>
#include <string>

#include "db/locked.hpp"
#include "oauth/provider.hpp"
#include "util/error.hpp"
#include "util/json.hpp"

namespace accounts {

struct ClientSettings {
  std::string client_id;                     // may be empty: the provider is not configured
  std::optional<std::string> client_secret;  // none when not configured
  std::string tenant;
};

// The keyring key of a provider's client secret (never a UUID, so never an account's key).
std::string client_secret_item(oauth::Provider p);

// One provider's values. Takes the index lock only to read and clean the settings table, never
// while the keyring is asked. A client secret still found in the settings table is used, moved
// into the keyring and deleted from the table.
util::Result<ClientSettings> oauth_client(db::Locked& db, oauth::Provider p);

struct MsSettings {
  std::string client_id;
  std::string tenant;
};
util::Json to_json(const MsSettings& s);
// The record check of set_ms_settings' argument.
util::Result<MsSettings> read_ms_settings(const util::Json& value);

util::Result<MsSettings> get_ms_settings(db::Locked& db);
util::Result<void> set_ms_settings(db::Locked& db, const MsSettings& input);
// {"microsoft":..,"google":..,"zoho":..}, one key per word of oauth::kProviders in its order:
// whether each has a client id; never fails.
util::Json oauth_available(db::Locked& db);

}  // namespace accounts
