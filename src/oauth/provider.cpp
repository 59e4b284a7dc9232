/*
 * Holds what differs between the sign-in providers: setting names, scopes, redirect forms, and the
 * addresses for authorization and tokens. Tenants and accounts servers become part of an address,
 * so they are checked before one is built. Both public address functions go through one internal
 * builder, which keeps those checks the same for each.
 */
#include "oauth/provider.hpp"

#include <array>
#include <cctype>

namespace oauth {
namespace {

constexpr std::string_view kMsLogin = "https://login.microsoftonline.com/";

// The accounts servers of Zoho's data centres.
constexpr std::array<std::string_view, 10> kZohoAccountsServers = {
    "https://accounts.zoho.com",     "https://accounts.zoho.eu", "https://accounts.zoho.in",
    "https://accounts.zoho.com.au",  "https://accounts.zoho.jp", "https://accounts.zoho.com.cn",
    "https://accounts.zohocloud.ca", "https://accounts.zoho.uk", "https://accounts.zoho.sa",
    "https://accounts.zoho.ae"};

// The cast matters: isxdigit is undefined for a negative char, which bytes above 0x7F can be.
bool is_hex(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }

bool guid_ok(std::string_view t) {
  if (t.size() != 36) return false;
  for (std::size_t i = 0; i < t.size(); ++i) {
    // Dashes split the 36 characters into groups of 8, 4, 4, 4 and 12.
    bool dash = i == 8 || i == 13 || i == 18 || i == 23;
    if (dash ? t[i] != '-' : !is_hex(t[i])) return false;
  }
  return true;
}

// A DNS name of at least two labels: letters, digits and inner hyphens, each label 1-63 long.
bool domain_ok(std::string_view t) {
  if (t.empty() || t.size() > 253) return false;
  std::size_t labels = 0;
  std::size_t start = 0;
  // `<=` lets a trailing dot produce one last empty label, so "a.com." is rejected: `start`
  // reaches 6, the size.
  while (start <= t.size()) {
    std::size_t dot = t.find('.', start);
    std::string_view label =
        t.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    if (label.empty() || label.size() > 63 || label.front() == '-' || label.back() == '-') return false;
    for (char c : label)
      if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-') return false;
    ++labels;
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  // A single word such as "localhost" fails here.
  return labels >= 2;
}

}  // namespace

std::string_view wire_name(Provider p) { return kProviders.word(p); }

std::string_view display_name(Provider p) {
  switch (p) {
    case Provider::Microsoft:
      return "Microsoft";
    case Provider::Google:
      return "Google";
    case Provider::Zoho:
      return "Zoho";
  }
  // Reached only with a value outside the enumerators; the switch has no default, so compilers can
  // warn when a new provider lacks a case.
  return "";
}

util::Result<Provider> provider_from_wire(std::string_view text) {
  if (auto p = kProviders.parse(text)) return *p;
  return util::fail("unknown provider `" + std::string(text) + "`");
}

std::string_view client_id_key(Provider p) {
  switch (p) {
    case Provider::Microsoft:
      return "ms_client_id";
    case Provider::Google:
      return "google_client_id";
    case Provider::Zoho:
      return "zoho_client_id";
  }
  return "";
}

std::string client_secret_key(Provider p) {
  std::string key(client_id_key(p));
  // Swaps the "_id" ending: "ms_client_id" loses three characters and becomes "ms_client_secret".
  // A new client id key must end in "_id" too.
  return key.substr(0, key.size() - 3) + "_secret";
}

std::string_view scope(Provider p) {
  switch (p) {
    case Provider::Microsoft:
      return "https://outlook.office.com/IMAP.AccessAsUser.All offline_access openid email profile";
    case Provider::Google:
      return "https://mail.google.com/ openid email";
    case Provider::Zoho:
      return "ZOHOMAIL.PROTOCOL.IMAP";
  }
  return "";
}

bool scope_in_token_requests(Provider p) { return p == Provider::Microsoft; }

// Microsoft's scope already asks for a refresh token through offline_access; the others ask with
// access_type=offline. The text is appended to the query as it stands, so it must start with "&"
// and be encoded already.
std::string_view extra_auth_params(Provider p) {
  return p == Provider::Microsoft ? "&response_mode=query&prompt=select_account"
                                  : "&access_type=offline&prompt=consent";
}

// Only Zoho's form ends in a slash. Providers compare this address with the registered one, so
// even that slash matters.
std::string redirect_uri(Provider p, std::uint16_t port) {
  std::string n = std::to_string(port);
  switch (p) {
    case Provider::Microsoft:
      return "http://localhost:" + n;
    case Provider::Google:
      return "http://127.0.0.1:" + n;
    case Provider::Zoho:
      return "http://localhost:" + n + "/";
  }
  return "";
}

// None of the accepted forms can hold "/", "?" or "#", so a tenant stays a single path segment.
// The three words need their own test because domain_ok wants a dot.
bool tenant_ok(std::string_view t) {
  return t == "common" || t == "organizations" || t == "consumers" || guid_ok(t) || domain_ok(t);
}

// An exact match: a trailing slash, a path or another letter case fails.
bool zoho_accounts_server_ok(std::string_view origin) {
  for (auto s : kZohoAccountsServers)
    if (s == origin) return true;
  return false;
}

// The first entry is the default, so the order of the list matters.
std::string_view zoho_default_accounts_server() { return kZohoAccountsServers[0]; }

std::string_view imap_host(Provider p) {
  switch (p) {
    case Provider::Microsoft:
      return "outlook.office365.com";
    case Provider::Google:
      return "imap.gmail.com";
    case Provider::Zoho:
      return kZohoDefaultImapHost;
  }
  return "";
}

namespace {

// Builds either address; `token` chooses between the token and authorization paths. The tenant
// counts only for Microsoft and the server only for Zoho.
util::Result<std::string> endpoint(Provider p, const std::string& tenant,
                                   const std::optional<std::string>& server, bool token) {
  switch (p) {
    case Provider::Microsoft:
      if (!tenant_ok(tenant)) return util::fail(kBadTenant);
      return std::string(kMsLogin) + tenant + (token ? "/oauth2/v2.0/token" : "/oauth2/v2.0/authorize");
    case Provider::Google:
      return std::string(token ? "https://oauth2.googleapis.com/token"
                               : "https://accounts.google.com/o/oauth2/v2/auth");
    case Provider::Zoho: {
      // A missing server means the default, but one that is given and unlisted is an error, not a
      // reason to fall back.
      std::string origin = server ? *server : std::string(zoho_default_accounts_server());
      if (!zoho_accounts_server_ok(origin))
        return util::fail("servidor de contas da Zoho desconhecido: " + origin);
      return origin + (token ? "/oauth/v2/token" : "/oauth/v2/auth");
    }
  }
  return util::fail("unknown provider");
}

}  // namespace

util::Result<std::string> auth_url(Provider p, const std::string& tenant,
                                   const std::optional<std::string>& accounts_server) {
  return endpoint(p, tenant, accounts_server, false);
}

util::Result<std::string> token_url(Provider p, const std::string& tenant,
                                    const std::optional<std::string>& accounts_server) {
  return endpoint(p, tenant, accounts_server, true);
}

}  // namespace oauth
