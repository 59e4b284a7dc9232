/*
 * Collects the mail accounts that Thunderbird and GNOME Online Accounts have configured for the
 * current user. The places to look are worked out first, then each source is parsed into the same
 * record, and the joined list is sorted and stripped of duplicates. A missing or unreadable source
 * adds nothing and stops no other. Addresses are lowercased while parsing, which is what lets the
 * final comparison match the same account written in different ways.
 */
#include "accounts/local_accounts.hpp"

#include <glib.h>
#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <sstream>

#include "util/ascii.hpp"
#include "util/utf8.hpp"

namespace accounts {
namespace {

// Includes the opening quote, so what follows it in a line starts with the server id.
constexpr std::string_view kPrefPrefix = "user_pref(\"mail.server.";

// The whole file is refused when any of it isn't valid UTF-8, so the parser and the JSON made from
// its results get valid text only.
std::optional<std::string> read_utf8_file(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream ss;
  ss << in.rdbuf();
  if (in.bad()) return std::nullopt;
  std::string text = ss.str();
  if (!util::valid_utf8(text)) return std::nullopt;
  return text;
}

std::vector<LocalAccount> thunderbird_root(const std::filesystem::path& root) {
  std::vector<LocalAccount> out;
  std::error_code ec;
  // The error_code forms are used here and in the increment, so a missing or unreadable folder
  // ends the scan instead of throwing. Profiles already read are kept.
  std::filesystem::directory_iterator it(root, ec), end;
  if (ec) return out;
  for (; it != end; it.increment(ec)) {
    if (ec) break;
    // Entries that aren't profiles, plain files included, have no prefs.js to open below them and
    // are skipped.
    auto text = read_utf8_file(it->path() / "prefs.js");
    if (!text) continue;
    auto found = parse_thunderbird_prefs(*text);
    out.insert(out.end(), found.begin(), found.end());
  }
  return out;
}

}  // namespace

util::Json to_json(const LocalAccount& a) {
  util::Json j = util::Json::object();
  j["email"] = a.email;
  j["app"] = a.app;
  j["host"] = a.host ? util::Json(*a.host) : util::Json(nullptr);
  return j;
}

// Attributes of one server are spread over many lines, so they are first gathered by server id and
// judged afterwards. The line user_pref("mail.server.server2.type", "imap"); ends as
// servers["server2"]["type"] = "imap".
std::vector<LocalAccount> parse_thunderbird_prefs(std::string_view text) {
  std::map<std::string, std::map<std::string, std::string>> servers;  // ordered by server id bytes
  std::size_t start = 0;
  // The bound includes text.size() so that a last line without a line feed is still read; the
  // start is then set one past the size, which ends the loop.
  while (start <= text.size()) {
    auto lf = text.find('\n', start);
    std::string_view raw =
        text.substr(start, lf == std::string_view::npos ? std::string_view::npos : lf - start);
    start = lf == std::string_view::npos ? text.size() + 1 : lf + 1;
    if (!raw.empty() && raw.back() == '\r') raw.remove_suffix(1);
    std::string line(util::trim_white(raw));
    if (!line.starts_with(kPrefPrefix)) continue;
    std::string rest = line.substr(kPrefPrefix.size());
    auto sep = rest.find("\",");
    if (sep == std::string::npos) continue;
    std::string key = rest.substr(0, sep);
    std::string value = rest.substr(sep + 2);
    // Only the first dot splits: the id comes before it, and an attribute name may contain further
    // dots.
    auto dot = key.find('.');
    if (dot == std::string::npos) continue;
    value = std::string(util::trim_white(value));
    while (value.ends_with(");")) value.resize(value.size() - 2);
    value = std::string(util::trim_white(value));
    while (!value.empty() && value.front() == '"') value.erase(0, 1);
    while (!value.empty() && value.back() == '"') value.pop_back();
    // A repeated preference overwrites the earlier one, so the last line wins.
    servers[key.substr(0, dot)][key.substr(dot + 1)] = value;
  }
  std::vector<LocalAccount> out;
  for (auto& [id, attrs] : servers) {
    // A server without a type gets an empty one from the lookup and is dropped here with the other
    // non-IMAP servers.
    if (attrs["type"] != "imap" || !attrs.contains("userName")) continue;
    std::string email = util::ascii_lower(attrs["userName"]);
    if (email.find('@') == std::string::npos) continue;
    std::optional<std::string> host;
    // The presence of realhostname is enough for it to win over hostname.
    if (attrs.contains("realhostname"))
      host = attrs["realhostname"];
    else if (attrs.contains("hostname"))
      host = attrs["hostname"];
    if (!host) continue;
    out.push_back({email, "Thunderbird", host});
  }
  return out;
}

std::vector<LocalAccount> gnome_online_accounts(const std::filesystem::path& accounts_conf) {
  std::vector<LocalAccount> out;
  GKeyFile* kf = g_key_file_new();
  if (!g_key_file_load_from_file(kf, accounts_conf.c_str(), G_KEY_FILE_NONE, nullptr)) {
    g_key_file_free(kf);
    return out;
  }
  // Copies the GLib string and frees it at once, so callers own nothing. A missing key gives none.
  auto get = [&](const char* group, const char* key) -> std::optional<std::string> {
    gchar* v = g_key_file_get_string(kf, group, key, nullptr);
    if (!v) return std::nullopt;
    std::string s(v);
    g_free(v);
    return s;
  };
  gsize n = 0;
  gchar** groups = g_key_file_get_groups(kf, &n);
  for (gsize i = 0; i < n; ++i) {
    const char* g = groups[i];
    if (!std::string_view(g).starts_with("Account ")) continue;
    // Only an explicit "false" excludes an account; a missing key counts as enabled.
    if (get(g, "MailEnabled") == std::optional<std::string>("false")) continue;
    std::string provider = get(g, "Provider").value_or("");
    std::optional<std::string> address, host;
    // An account with its own IMAP settings gives its host. Its login name serves as the address
    // only if it has an @; otherwise EmailAddress is taken.
    if (auto imap_host = get(g, "ImapHost")) {
      host = std::string(util::trim_white(*imap_host));
      auto user = get(g, "ImapUserName");
      if (user && user->find('@') != std::string::npos)
        address = user;
      else
        address = get(g, "EmailAddress");
    } else if (provider == "google" || provider == "windows_live" || provider == "ms_graph" ||
               provider == "exchange") {
      // These providers are listed without a host, and Identity stands in when the presentation
      // name isn't an address.
      address = get(g, "PresentationIdentity");
      if (!address || address->find('@') == std::string::npos) address = get(g, "Identity");
    }
    if (!address) continue;
    std::string email = util::ascii_lower(util::trim_white(*address));
    if (email.find('@') == std::string::npos) continue;
    out.push_back({email, "Contas do GNOME", host && !host->empty() ? host : std::nullopt});
  }
  g_strfreev(groups);
  g_key_file_free(kf);
  return out;
}

// An unset or empty HOME falls back to the user database. XDG_CONFIG_HOME counts only as an
// absolute path, as the XDG specification requires.
std::optional<LocalPlaces> local_places() {
  std::filesystem::path home;
  if (const char* h = std::getenv("HOME"); h && *h)
    home = h;
  else if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir && *pw->pw_dir)
    home = pw->pw_dir;
  else
    return std::nullopt;
  std::filesystem::path config = home / ".config";
  if (const char* x = std::getenv("XDG_CONFIG_HOME"); x && *x == '/') config = x;
  return LocalPlaces{home, config};
}

std::vector<LocalAccount> local_accounts(const std::optional<LocalPlaces>& places) {
  if (!places) return {};
  std::vector<LocalAccount> all = gnome_online_accounts(places->config_home / "goa-1.0" / "accounts.conf");
  // Thunderbird's usual folder, then those of its Flatpak and Snap packages.
  for (const auto& root :
       {places->home / ".thunderbird", places->home / ".var/app/org.mozilla.Thunderbird/.thunderbird",
        places->home / "snap/thunderbird/common/.thunderbird"}) {
    auto found = thunderbird_root(root);
    all.insert(all.end(), found.begin(), found.end());
  }
  // Brings entries with equal email and app together, which the pass below relies on, since it
  // compares each entry with the last one kept.
  std::stable_sort(all.begin(), all.end(), [](const LocalAccount& a, const LocalAccount& b) {
    if (a.email != b.email) return a.email < b.email;
    if (a.app != b.app) return a.app < b.app;
    return a.host < b.host;  // none sorts before any host
  });
  std::vector<LocalAccount> out;
  // With hosts none, "a" and "b" for one email and app, the entry without a host sorts first and
  // is the one kept.
  for (auto& a : all)
    if (out.empty() || out.back().email != a.email || out.back().app != a.app) out.push_back(std::move(a));
  return out;
}

}  // namespace accounts
