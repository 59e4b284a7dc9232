#pragma once
// The three OAuth providers and every value that differs between them.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "util/error.hpp"
#include "util/word_set.hpp"

namespace oauth {

enum class Provider { Microsoft, Google, Zoho };
// The JSON form of each.
inline constexpr util::WordSet<Provider, 3> kProviders{{"microsoft", "google", "zoho"}};

std::string_view wire_name(Provider p);
// "Microsoft", "Google", "Zoho": the name shown in messages.
std::string_view display_name(Provider p);
// Exactly the words of kProviders; anything else is an error.
util::Result<Provider> provider_from_wire(std::string_view text);

// The settings key of the client id, and of the client secret an older index may hold.
std::string_view client_id_key(Provider p);
std::string client_secret_key(Provider p);

// One text, words separated by single spaces.
std::string_view scope(Provider p);
// Whether token requests repeat the scope.
bool scope_in_token_requests(Provider p);
// Appended to the authorization address as written.
std::string_view extra_auth_params(Provider p);
// The redirect address for a listener on `port`.
std::string redirect_uri(Provider p, std::uint16_t port);

// The Microsoft tenant: only a GUID, a domain name, or "common", "organizations", "consumers"
// may go into the endpoints' path.
bool tenant_ok(std::string_view tenant);
// The text of a refused tenant.
inline constexpr const char* kBadTenant =
    "o tenant da Microsoft tem de ser um GUID, um nome de domínio, \"common\", \"organizations\" ou "
    "\"consumers\"";

// Zoho: the accounts servers of the provider's data centres ("https://accounts.zoho.eu"...).
// Only these receive codes and tokens.
bool zoho_accounts_server_ok(std::string_view origin);
std::string_view zoho_default_accounts_server();
inline constexpr std::string_view kZohoAccountsPrefix = "https://accounts.";
inline constexpr std::string_view kZohoDomainMarker = ".zoho";
inline constexpr std::string_view kZohoDomainLabel = "zoho";
inline constexpr std::string_view kZohoImapLabel = "imap";
inline constexpr std::string_view kZohoBusinessImapLabel = "imappro";
inline constexpr std::string_view kZohoDefaultImapHost = "imap.zoho.com";

// The IMAP host an account of this provider starts from (Zoho: its default data centre).
std::string_view imap_host(Provider p);

// The authorization endpoint (Microsoft: with the tenant; Zoho: the given accounts server or
// the default one).
util::Result<std::string> auth_url(Provider p, const std::string& tenant,
                                   const std::optional<std::string>& accounts_server);
// The token endpoint, by the same rule.
util::Result<std::string> token_url(Provider p, const std::string& tenant,
                                    const std::optional<std::string>& accounts_server);

}  // namespace oauth
