#pragma once
// The mail accounts other programs on this computer already know: Thunderbird profiles and
// GNOME Online Accounts. Read only; every failure just leaves that source out.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/json.hpp"

namespace accounts {

struct LocalAccount {
  std::string email;
  std::string app;  // "Contas do GNOME" or "Thunderbird"
  std::optional<std::string> host;
  bool operator==(const LocalAccount&) const = default;
};
util::Json to_json(const LocalAccount& a);

// The IMAP accounts of one profile's prefs.js text, in server-id order.
std::vector<LocalAccount> parse_thunderbird_prefs(std::string_view text);
// The mail accounts of a GNOME Online Accounts key file ("accounts.conf").
std::vector<LocalAccount> gnome_online_accounts(const std::filesystem::path& accounts_conf);

struct LocalPlaces {
  std::filesystem::path home;
  std::filesystem::path config_home;  // $XDG_CONFIG_HOME, else home/.config
};
// The places of the current user; none without a home folder.
std::optional<LocalPlaces> local_places();

// Every source, sorted by email, app, host; one entry per (email, app), the smallest host.
std::vector<LocalAccount> local_accounts(const std::optional<LocalPlaces>& places);

}  // namespace accounts
