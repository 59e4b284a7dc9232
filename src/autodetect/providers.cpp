// The public names of the mail providers and gateways the detection knows.
#include <array>
#include <string_view>

#include "autodetect/detection.hpp"
#include "util/ascii.hpp"

namespace autodetect {
namespace {

// One exact domain and its answer. The views point at string literals, which live as long as the
// program.
struct KnownDomain {
  std::string_view domain, provider, host;
};

// The size must equal the number of rows: too large a size would leave an empty entry at the end,
// and that one would answer for an empty domain.
constexpr std::array<KnownDomain, 23> kKnownDomains{{
    {"gmail.com", "gmail", "imap.gmail.com"},
    {"googlemail.com", "gmail", "imap.gmail.com"},
    {"outlook.com", "microsoft", "outlook.office365.com"},
    {"hotmail.com", "microsoft", "outlook.office365.com"},
    {"live.com", "microsoft", "outlook.office365.com"},
    {"msn.com", "microsoft", "outlook.office365.com"},
    {"outlook.com.br", "microsoft", "outlook.office365.com"},
    {"hotmail.com.br", "microsoft", "outlook.office365.com"},
    {"outlook.pt", "microsoft", "outlook.office365.com"},
    {"live.com.pt", "microsoft", "outlook.office365.com"},
    {"icloud.com", "icloud", "imap.mail.me.com"},
    {"me.com", "icloud", "imap.mail.me.com"},
    {"mac.com", "icloud", "imap.mail.me.com"},
    {"yahoo.com", "yahoo", "imap.mail.yahoo.com"},
    {"yahoo.com.br", "yahoo", "imap.mail.yahoo.com"},
    {"ymail.com", "yahoo", "imap.mail.yahoo.com"},
    {"uol.com.br", "uol", "imap.uol.com.br"},
    {"bol.com.br", "uol", "imap.uol.com.br"},
    {"terra.com.br", "terra", "imap.terra.com.br"},
    {"zoho.com", "zoho", "imap.zoho.com"},
    {"zohomail.com", "zoho", "imap.zoho.com"},
    {"zoho.eu", "zoho-eu", "imap.zoho.eu"},
    {"zohomail.eu", "zoho-eu", "imap.zoho.eu"},
}};

// Rules 2 to 11; rule 1 (Zoho) searches for a label and is handled on its own.
struct MxRule {
  // Either domain, or a host under it, selects the rule; provider, host and source then go into
  // the answer unchanged.
  std::string_view provider;
  std::array<std::string_view, 2> domains;  // the second may be empty
  std::string_view host;
  std::string_view source;
};

constexpr std::array<MxRule, 10> kMxRules{{
    {"gmail",
     {"google.com", "googlemail.com"},
     "imap.gmail.com",
     "servidor de correio do domínio (Google Workspace)"},
    {"microsoft",
     {"outlook.com", ""},
     "outlook.office365.com",
     "servidor de correio do domínio (Microsoft 365)"},
    {"icloud", {"icloud.com", ""}, "imap.mail.me.com", "servidor de correio do domínio (iCloud)"},
    {"yahoo", {"yahoodns.net", ""}, "imap.mail.yahoo.com", "servidor de correio do domínio (Yahoo)"},
    {"locaweb",
     {"locaweb.com.br", "email-ssl.com.br"},
     "email-ssl.com.br",
     "servidor de correio do domínio (Locaweb)"},
    {"titan", {"titan.email", ""}, "imap.titan.email", "servidor de correio do domínio (Titan)"},
    {"hostinger",
     {"hostinger.com", "hostinger.com.br"},
     "imap.hostinger.com",
     "servidor de correio do domínio (Hostinger)"},
    {"godaddy",
     {"secureserver.net", ""},
     "imap.secureserver.net",
     "servidor de correio do domínio (GoDaddy)"},
    {"uol", {"uol.com.br", ""}, "imap.uol.com.br", "servidor de correio do domínio (UOL)"},
    {"terra", {"terra.com.br", ""}, "imap.terra.com.br", "servidor de correio do domínio (Terra)"},
}};

constexpr std::string_view kZohoLabel = ".zoho.";
constexpr std::string_view kZohoCloudLabel = ".zohocloud.";
constexpr std::string_view kZohoEu = "zoho.eu";
constexpr std::string_view kZohoSource = "servidor de correio do domínio (Zoho)";

// Each suffix starts with a dot, so only hosts below the gateway's domain count, not the domain
// itself.
struct Gateway {
  std::string_view name, suffix;
};

constexpr std::array<Gateway, 7> kGateways{{
    {"Cloudflare Email Routing", ".mx.cloudflare.net"},
    {"Mimecast", ".mimecast.com"},
    {"Proofpoint", ".pphosted.com"},
    {"Barracuda", ".barracudanetworks.com"},
    {"Symantec", ".messagelabs.com"},
    {"ImprovMX", ".improvmx.com"},
    {"Forward Email", ".forwardemail.net"},
}};

// The length test comes first because the subtraction is unsigned and would wrap for a text
// shorter than the tail.
bool ends_with(std::string_view text, std::string_view tail) {
  return text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
}

// Equal to the domain, or under it.
bool matches(std::string_view host, std::string_view domain) {
  // Skips the unused second domain of a rule. Without this, an MX host of "." would be empty once
  // its dots are stripped, equal the empty domain and be taken for the microsoft rule.
  if (domain.empty()) return false;
  if (host == domain) return true;
  // The character before the tail must be a dot: mx.google.com lies under google.com, but
  // notgoogle.com has a t there and is refused.
  return host.size() > domain.size() && ends_with(host, domain) &&
         host[host.size() - domain.size() - 1] == '.';
}

// Expects a host in lower case without trailing dots, which by_mx prepares; the comparisons here
// are byte for byte. The whole list is passed along only to be stored in the answer.
std::optional<Detection> by_rules(const std::string& host, const std::vector<std::string>& all) {
  auto label = host.find(kZohoLabel);
  if (label == std::string::npos) label = host.find(kZohoCloudLabel);
  if (label != std::string::npos) {
    // Keeps everything after the label's leading dot, so the region survives: mx.zoho.eu gives
    // zoho.eu, hence imap.zoho.eu and zoho-eu, while mx.zohocloud.ca gives imap.zohocloud.ca under
    // plain zoho.
    std::string rest = host.substr(label + 1);
    return det(rest == kZohoEu ? "zoho-eu" : "zoho", "imap." + rest, std::string(kZohoSource), all);
  }
  for (const auto& rule : kMxRules) {
    for (auto domain : rule.domains) {
      if (matches(host, domain))
        return det(std::string(rule.provider), std::string(rule.host), std::string(rule.source), all);
    }
  }
  return std::nullopt;
}

}  // namespace

// Compares the whole domain as given, so a subdomain or an upper-case letter finds nothing;
// check_address delivers the form needed here.
std::optional<Detection> by_known_domain(const std::string& domain) {
  for (const auto& k : kKnownDomains) {
    if (k.domain == domain)
      return det(std::string(k.provider), std::string(k.host), "endereço conhecido", {});
  }
  return std::nullopt;
}

// Puts one host through all the rules before trying the next, so the order of the list decides
// when hosts belong to different providers. Cleaning works on a copy: the answer carries the names
// as they came.
std::optional<Detection> by_mx(const std::vector<std::string>& hosts) {
  for (const auto& raw : hosts) {
    std::string host = raw;
    while (!host.empty() && host.back() == '.') host.pop_back();
    if (auto d = by_rules(util::ascii_lower(host), hosts)) return d;
  }
  return std::nullopt;
}

// Hosts form the outer loop, so the first host under a gateway wins whatever its place in the
// table. Names must come without a final dot, as lookup_mx returns them, or no suffix fits.
std::optional<std::string> gateway_of(const std::vector<std::string>& mx) {
  for (const auto& raw : mx) {
    std::string host = util::ascii_lower(raw);
    for (const auto& g : kGateways) {
      if (ends_with(host, g.suffix)) return std::string(g.name);
    }
  }
  return std::nullopt;
}

}  // namespace autodetect
