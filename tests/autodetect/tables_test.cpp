// The address check, the known-domain table, the MX provider rules and the gateway table.
#include <gtest/gtest.h>

#include "autodetect/detection.hpp"

namespace {

using autodetect::by_known_domain;
using autodetect::by_mx;
using autodetect::check_address;
using autodetect::gateway_of;

// One text for each kind of refusal; the tests compare it whole.
const std::string kBadAddress = "Escreva o e-mail completo, por exemplo nome@suaempresa.com.br";

TEST(AddressCheck, TakesTheDomainAfterTheLastAtSign) {
  struct Case {
    // The address is trimmed at its ends and otherwise kept, capitals and trailing dots included.
    // The domain is the part after the last at sign, trimmed again, stripped of trailing dots and
    // lower-cased: "ana@ empresa.com.. " gives "empresa.com". Trimming covers Unicode spaces such
    // as U+00A0 and U+3000, and the part before the at sign may be empty.
    std::string email, address, domain;
  } cases[] = {
      {"  Ana@GMAIL.com \n", "Ana@GMAIL.com", "gmail.com"},
      {"\u00a0ana@empresa.com.br\u3000", "ana@empresa.com.br", "empresa.com.br"},
      {"@empresa.com", "@empresa.com", "empresa.com"},
      {"a@b@Empresa.Com", "a@b@Empresa.Com", "empresa.com"},
      {"ana@empresa.com.", "ana@empresa.com.", "empresa.com"},
      {"ana@ empresa.com.. ", "ana@ empresa.com..", "empresa.com"},
      {"ana@Émpresa.com", "ana@Émpresa.com", "Émpresa.com"},  // ASCII letters only
  };
  for (const auto& c : cases) {
    auto a = check_address(c.email);
    ASSERT_TRUE(a) << c.email;
    EXPECT_EQ(a->address, c.address);
    EXPECT_EQ(a->domain, c.domain) << c.email;
  }
}

TEST(AddressCheck, RefusesAddressesWithoutAUsableDomain) {
  // A domain needs a dot inside it and no white space, Unicode spaces included. "ana@..." and
  // "ana@ . " have nothing left once dots and spaces are stripped. "a.b@c@" has a dot, but the
  // text after its last at sign is empty.
  for (std::string email :
       {"", "   ", "ana", "ana.empresa.com", "ana@", "ana@...", "ana@ . ", "ana@localhost", "ana@empresa com",
        "ana@empresa\t.com", "ana@empresa\u2003x.com", "a.b@c@"}) {
    auto a = check_address(email);
    ASSERT_FALSE(a) << email;
    EXPECT_EQ(a.error().text(), kBadAddress) << email;
  }
}

TEST(KnownDomains, AnswerEveryEntryAndNothingElse) {
  struct Case {
    std::string provider, host;
    std::vector<std::string> domains;
  } groups[] = {
      {"gmail", "imap.gmail.com", {"gmail.com", "googlemail.com"}},
      {"microsoft",
       "outlook.office365.com",
       {"outlook.com", "hotmail.com", "live.com", "msn.com", "outlook.com.br", "hotmail.com.br", "outlook.pt",
        "live.com.pt"}},
      {"icloud", "imap.mail.me.com", {"icloud.com", "me.com", "mac.com"}},
      {"yahoo", "imap.mail.yahoo.com", {"yahoo.com", "yahoo.com.br", "ymail.com"}},
      {"uol", "imap.uol.com.br", {"uol.com.br", "bol.com.br"}},
      {"terra", "imap.terra.com.br", {"terra.com.br"}},
      {"zoho", "imap.zoho.com", {"zoho.com", "zohomail.com"}},
      {"zoho-eu", "imap.zoho.eu", {"zoho.eu", "zohomail.eu"}},
  };
  std::size_t count = 0;
  for (const auto& g : groups) {
    for (const auto& domain : g.domains) {
      ++count;
      // The lookup is an exact match on a domain already in lower case, the form check_address
      // returns. That is why GMAIL.COM, given directly, finds nothing below.
      auto d = by_known_domain(domain);
      ASSERT_TRUE(d) << domain;
      EXPECT_EQ(d->provider_id, g.provider);
      EXPECT_EQ(d->host, g.host);
      EXPECT_EQ(d->port, 993);
      EXPECT_EQ(d->source, "endereço conhecido");
      EXPECT_TRUE(d->confident);
      EXPECT_TRUE(d->mx.empty());
    }
  }
  // The groups above add up to 2 + 8 + 3 + 3 + 2 + 1 + 2 + 2 = 23, so a domain added to them or
  // dropped by accident shows here.
  EXPECT_EQ(count, 23u);
  // Near misses: a subdomain, another country's ending, a company domain that is not a mailbox
  // domain, an unrelated name and a spelling in capitals.
  for (std::string other : {"mail.gmail.com", "gmail.com.br", "google.com", "example.com", "GMAIL.COM"})
    EXPECT_FALSE(by_known_domain(other)) << other;
}

TEST(MxRules, RecogniseProvidersByTheirMxHosts) {
  // Matching ignores case and a trailing dot. Most rules lead to a fixed IMAP host, but Zoho's is
  // built from the MX name: mx.zoho.in gives imap.zoho.in, and mx.zohocloud.ca gives
  // imap.zohocloud.ca. The id zoho-eu needs a name that ends in zoho.eu; mx.zoho.eu.example
  // carries on after it and gets plain zoho. The bare google.com counts as a match too.
  struct Case {
    std::vector<std::string> mx;
    std::string provider, host, source;
  } cases[] = {
      {{"mx.zoho.com"}, "zoho", "imap.zoho.com", "servidor de correio do domínio (Zoho)"},
      {{"mx2.zoho.eu."}, "zoho-eu", "imap.zoho.eu", "servidor de correio do domínio (Zoho)"},
      {{"mx.zoho.in"}, "zoho", "imap.zoho.in", "servidor de correio do domínio (Zoho)"},
      {{"mx.zoho.eu.example"}, "zoho", "imap.zoho.eu.example", "servidor de correio do domínio (Zoho)"},
      {{"mx.zohocloud.ca"}, "zoho", "imap.zohocloud.ca", "servidor de correio do domínio (Zoho)"},
      {{"MX.ZOHO.EU"}, "zoho-eu", "imap.zoho.eu", "servidor de correio do domínio (Zoho)"},
      {{"aspmx.l.google.com"},
       "gmail",
       "imap.gmail.com",
       "servidor de correio do domínio (Google Workspace)"},
      {{"google.com"}, "gmail", "imap.gmail.com", "servidor de correio do domínio (Google Workspace)"},
      {{"alt1.gmr-smtp-in.l.googlemail.com"},
       "gmail",
       "imap.gmail.com",
       "servidor de correio do domínio (Google Workspace)"},
      {{"empresa-com.mail.protection.outlook.com"},
       "microsoft",
       "outlook.office365.com",
       "servidor de correio do domínio (Microsoft 365)"},
      {{"mx01.mail.icloud.com"}, "icloud", "imap.mail.me.com", "servidor de correio do domínio (iCloud)"},
      {{"mta5.am0.yahoodns.net"}, "yahoo", "imap.mail.yahoo.com", "servidor de correio do domínio (Yahoo)"},
      {{"mx.core.locaweb.com.br"}, "locaweb", "email-ssl.com.br", "servidor de correio do domínio (Locaweb)"},
      {{"mx.email-ssl.com.br"}, "locaweb", "email-ssl.com.br", "servidor de correio do domínio (Locaweb)"},
      {{"mx1.titan.email"}, "titan", "imap.titan.email", "servidor de correio do domínio (Titan)"},
      {{"mx1.hostinger.com"},
       "hostinger",
       "imap.hostinger.com",
       "servidor de correio do domínio (Hostinger)"},
      {{"mx1.hostinger.com.br"},
       "hostinger",
       "imap.hostinger.com",
       "servidor de correio do domínio (Hostinger)"},
      {{"mailstore1.secureserver.net"},
       "godaddy",
       "imap.secureserver.net",
       "servidor de correio do domínio (GoDaddy)"},
      {{"mx.uol.com.br"}, "uol", "imap.uol.com.br", "servidor de correio do domínio (UOL)"},
      {{"mx.terra.com.br"}, "terra", "imap.terra.com.br", "servidor de correio do domínio (Terra)"},
      // Later hosts count only when no rule knows an earlier one.
      {{"mx.empresa.com", "ASPMX.L.GOOGLE.COM."},
       "gmail",
       "imap.gmail.com",
       "servidor de correio do domínio (Google Workspace)"},
      {{"mx.zoho.com", "aspmx.l.google.com"},
       "zoho",
       "imap.zoho.com",
       "servidor de correio do domínio (Zoho)"},
  };
  // The order of the hosts decides, not that of the rules: with mx.zoho.com before
  // aspmx.l.google.com the answer is Zoho. Callers must therefore pass the list already sorted by
  // preference.
  for (const auto& c : cases) {
    auto d = by_mx(c.mx);
    ASSERT_TRUE(d) << c.mx[0];
    EXPECT_EQ(d->provider_id, c.provider) << c.mx[0];
    EXPECT_EQ(d->host, c.host) << c.mx[0];
    EXPECT_EQ(d->source, c.source) << c.mx[0];
    EXPECT_EQ(d->port, 993);
    EXPECT_TRUE(d->confident);
    EXPECT_EQ(d->mx, c.mx);  // the whole list, as given
  }
}

TEST(MxRules, IgnoreLookalikes) {
  // Rules match whole labels at the end of a name. notgoogle.com ends in the right letters but not
  // at a dot, google.com.evil.example has the name in the wrong place, and zoho.com lacks the
  // label that the Zoho rule wants in front. An empty host matches nothing.
  for (std::string host : {"notgoogle.com", "google.com.evil.example", "zoho.com", "mx.zohomail.com",
                           "outlook.com.br", "mx.empresa.com", ""})
    EXPECT_FALSE(by_mx({host})) << host;
  // An empty list is valid input, as it is what a failed MX lookup gives.
  EXPECT_FALSE(by_mx({}));
}

TEST(Gateways, NameTheFirstForwardingHost) {
  struct Case {
    // Hosts are tried in order and unknown ones passed over, so mx2.improvmx.com is found behind
    // mx.empresa.com. Case is ignored here as well, and no match gives nullopt, not an empty name.
    std::vector<std::string> mx;
    std::optional<std::string> name;
  } cases[] = {
      {{"route1.mx.cloudflare.net"}, "Cloudflare Email Routing"},
      {{"eu-smtp-inbound-1.mimecast.com"}, "Mimecast"},
      {{"mx0a-001.pphosted.com"}, "Proofpoint"},
      {{"d1.ess.barracudanetworks.com"}, "Barracuda"},
      {{"cluster1.eu.messagelabs.com"}, "Symantec"},
      {{"MX1.IMPROVMX.COM"}, "ImprovMX"},
      {{"mx1.forwardemail.net"}, "Forward Email"},
      {{"mx.empresa.com", "mx2.improvmx.com"}, "ImprovMX"},
      {{"improvmx.com"}, std::nullopt},  // the suffix without its dot is no gateway host
      {{"mx.empresa.com"}, std::nullopt},
      {{}, std::nullopt},
  };
  // The last case has no hosts, so the message must not read its first one.
  for (const auto& c : cases) EXPECT_EQ(gateway_of(c.mx), c.name) << (c.mx.empty() ? "" : c.mx[0]);
}

TEST(DetectionJson, KeepsKeysInOrder) {
  // Port 143 and a false confident differ from the usual answer of a known provider, which shows
  // that both are written from the struct. Comparing the dumped text, not a parsed object, is what
  // makes the key order count.
  autodetect::Detection d{"custom", "imap.x.com", 143, "s", false, {"a", "b"}};
  EXPECT_EQ(
      autodetect::to_json(d).dump(),
      R"({"providerId":"custom","host":"imap.x.com","port":143,"source":"s","confident":false,"mx":["a","b"]})");
}

}  // namespace
