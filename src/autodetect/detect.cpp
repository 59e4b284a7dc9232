/*
 * Works out an IMAP server for an address by going from cheap, certain sources to slower, less
 * certain ones. Each stage in detect returns as soon as it has an answer, and the MX list looked
 * up once is reused by the later stages and copied into their results. The last stage, guess,
 * always returns a Detection; an empty host there means nothing was found.
 */
#include "autodetect/detect.hpp"

#include <array>
#include <system_error>
#include <thread>

#include "autodetect/autoconfig.hpp"
#include "autodetect/mx_lookup.hpp"
#include "autodetect/probe.hpp"

namespace autodetect {
namespace {

constexpr const char* kSettingsDatabase = "autoconfig.thunderbird.net";

// A published document's server, re-classified when a provider rule knows its host.
std::optional<Detection> from_document(const std::string& url, const Address& address,
                                       const std::string& source, const std::vector<std::string>& mx) {
  auto body = http_get(url);
  if (!body) return std::nullopt;
  auto server = parse_autoconfig(*body, address.address);
  if (!server) return std::nullopt;
  // det fills in port 993 and confident = true; the document's own port then replaces the first.
  Detection d = det("custom", server->host, source, mx);
  d.port = server->port;
  // The host is passed as if it were a one-entry MX list. Only the rule's provider_id is taken;
  // host and port stay as published.
  if (auto rule = by_mx({server->host})) d.provider_id = rule->provider_id;
  return d;
}

Detection guess(const std::string& domain, const std::vector<std::string>& mx) {
  auto gateway = gateway_of(mx);
  std::vector<std::string> candidates{"imap." + domain, "mail." + domain};
  // The first MX host is worth probing only when no gateway was recognised, and it is skipped when
  // it repeats one of the two names above. This caps the list at three, the size of answered.
  if (!gateway && !mx.empty() && mx[0] != candidates[0] && mx[0] != candidates[1])
    candidates.push_back(mx[0]);

  // All probes at once; the first candidate in order that answers wins, whoever finished first.
  // A probe that fails in any way, or whose thread cannot start, counts as no.
  std::array<bool, 3> answered{};
  std::vector<std::thread> probes;
  probes.reserve(candidates.size());
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    try {
      // Each thread writes only its own element, so no lock is needed. The captured locals stay
      // valid because all threads are joined before this function returns.
      probes.emplace_back([&answered, &candidates, i] {
        // An exception leaving a thread's function would end the process, so it is caught inside
        // the thread.
        try {
          answered[i] = probe_imap(candidates[i]);
        } catch (...) {
          answered[i] = false;
        }
      });
    } catch (const std::system_error&) {
      answered[i] = false;
    }
  }
  // Results may be read only after every join, so the wait lasts as long as the slowest probe.
  for (auto& t : probes) t.join();

  for (std::size_t i = 0; i < candidates.size(); ++i) {
    if (answered[i])
      return Detection{
          "custom", candidates[i], 993, "palpite confirmado (o servidor respondeu como IMAP)", false, mx};
  }
  // Reached only when no candidate answered. The gateway is named in the text so the user can look
  // for the mailbox behind it.
  if (gateway) {
    return Detection{"custom",
                     "",
                     993,
                     "este domínio só reencaminha ou filtra e-mails (" + *gateway +
                         "): cadastre a caixa para onde eles chegam",
                     false,
                     mx};
  }
  return Detection{"custom", "", 993, "não encontrado: peça o servidor IMAP a quem gere o e-mail", false, mx};
}

}  // namespace

util::Result<Detection> detect(const std::string& email) {
  auto address = check_address(email);
  if (!address) return util::fail(address.error());
  const std::string& domain = address->domain;

  // Known domains are answered without any network access.
  if (auto known = by_known_domain(domain)) return *known;

  const std::vector<std::string> mx = lookup_mx(domain);
  if (auto rule = by_mx(mx)) return *rule;

  const std::string own = "configuração publicada pelo domínio";
  for (const std::string& url : {"https://autoconfig." + domain + "/mail/config-v1.1.xml",
                                 "https://" + domain + "/.well-known/autoconfig/mail/config-v1.1.xml"}) {
    // A document that cannot be fetched or has no usable server just moves on to the next address.
    if (auto d = from_document(url, *address, own, mx)) return *d;
  }
  if (auto d = from_document(std::string("https://") + kSettingsDatabase + "/v1.1/" + domain, *address,
                             "base pública de configurações do Thunderbird", mx))
    return *d;

  return guess(domain, mx);
}

}  // namespace autodetect
