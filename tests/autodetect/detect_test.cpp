// The stages of a detection, end to end on loopback: known domains, MX rules, the two autoconfig
// addresses, the public settings database, gateways and probes.
#include "autodetect/detect.hpp"

#include <gtest/gtest.h>

#include "loopback_net.hpp"

namespace {

using autodetect::detect;
using autodetect::Detection;
using fixtures::DnsAnswer;
using fixtures::HttpRequest;
using fixtures::HttpResponse;
using namespace std::chrono_literals;

const std::string kAddress = "ana@empresa.test";
const std::string kOwnSource = "configuração publicada pelo domínio";
const std::string kDatabaseSource = "base pública de configurações do Thunderbird";
const std::string kGuessSource = "palpite confirmado (o servidor respondeu como IMAP)";
const std::string kNothingSource = "não encontrado: peça o servidor IMAP a quem gere o e-mail";
const std::string kGreeting = "* OK [CAPABILITY IMAP4rev1] ready\r\n";

// The host goes in unescaped and the port is text, so a test can pass a placeholder such as
// %EMAILDOMAIN% or an odd spelling such as "+993".
std::string imap_doc(const std::string& host, const std::string& port) {
  return "<clientConfig><emailProvider id=\"empresa.test\"><incomingServer type=\"imap\"><hostname>" + host +
         "</hostname><port>" + port +
         "</port><socketType>SSL</socketType></incomingServer></emailProvider></clientConfig>";
}

// Compares JSON texts, so one check covers each field that to_json writes, including the order of
// the MX hosts, and a mismatch prints both results.
void expect_detection(const Detection& d, const Detection& want) {
  EXPECT_EQ(autodetect::to_json(d).dump(), autodetect::to_json(want).dump());
}

struct Detect : ::testing::Test {
  autodetect_test::LoopbackNet net;

  // A refused address fails the test without stopping it: an empty Detection is returned, so the
  // failed result is not dereferenced.
  Detection run(const std::string& email = kAddress) {
    auto d = detect(email);
    EXPECT_TRUE(d) << (d ? "" : d.error().text());
    return d ? *d : Detection{};
  }
  fixtures::HttpServer& first(HttpResponse r) {
    return serve("autoconfig.empresa.test", "/mail/config-v1.1.xml", r);
  }
  fixtures::HttpServer& second(HttpResponse r) {
    return serve("empresa.test", "/.well-known/autoconfig/mail/config-v1.1.xml", r);
  }
  fixtures::HttpServer& database(HttpResponse r) {
    return serve("autoconfig.thunderbird.net", "/v1.1/empresa.test", r);
  }

 private:
  // A second call for the same host starts another server and reroutes the host to it. The earlier
  // one lives on in net, so references already handed out stay valid. The handler copies path and
  // reply because it outlives this call; any other path gets a 404, so a fetch from a wrong
  // address cannot pass for a hit.
  fixtures::HttpServer& serve(const std::string& host, const std::string& path, HttpResponse r) {
    return net.https({host}, [path, r](const HttpRequest& req) {
      return req.path == path ? r : HttpResponse::text("wrong path", 404);
    });
  }
};

TEST_F(Detect, RefusesAMalformedAddress) {
  // There is an at sign but no dot after it, which is enough to refuse. The empty question list
  // shows that the check comes before any lookup.
  auto d = detect("ana@empresa");
  ASSERT_FALSE(d);
  EXPECT_EQ(d.error().text(), "Escreva o e-mail completo, por exemplo nome@suaempresa.com.br");
  EXPECT_TRUE(net.dns.questions().empty());
}

TEST_F(Detect, AnswersKnownDomainsWithoutAnyLookup) {
  expect_detection(run("  ANA@Hotmail.COM. \t"),
                   {"microsoft", "outlook.office365.com", 993, "endereço conhecido", true, {}});
  EXPECT_TRUE(net.dns.questions().empty());
}

TEST_F(Detect, AsksDnsForASubdomainOfAKnownDomain) {
  // The known-domain table matches whole domains, so mail.gmail.com goes on to DNS. With nothing
  // set up, the search ends with an empty host but still reports port 993.
  expect_detection(run("ana@mail.gmail.com"), {"custom", "", 993, kNothingSource, false, {}});
  auto q = net.dns.questions();
  ASSERT_FALSE(q.empty());
  EXPECT_EQ(q[0].name, "mail.gmail.com");
}

TEST_F(Detect, AnswersFromAnMxRuleWithoutFetchingAnything) {
  // Preference 10 sorts ahead of 20, so mx.empresa.test is looked at first; no rule knows it, and
  // the Google host behind it decides. The reported list has that order, without the trailing dot
  // but with its capitals. The document served below is good, so its zero count shows that the MX
  // rule ended the search.
  net.dns.answer("empresa.test",
                 DnsAnswer::records({{20, "ALT1.ASPMX.L.GOOGLE.COM."}, {10, "mx.empresa.test"}}));
  auto& doc = first(HttpResponse::text(imap_doc("imap.empresa.test", "993")));
  expect_detection(run(), {"gmail",
                           "imap.gmail.com",
                           993,
                           "servidor de correio do domínio (Google Workspace)",
                           true,
                           {"mx.empresa.test", "ALT1.ASPMX.L.GOOGLE.COM"}});
  EXPECT_EQ(doc.request_count(), 0u);
}

TEST_F(Detect, TakesTheDomainsOwnDocumentFirst) {
  net.dns.answer("empresa.test", DnsAnswer::records({{10, "mx.empresa.test"}}));
  // The placeholder is filled from the domain as typed, giving imap.Empresa.test with its capital
  // E. Port 1993 shows that the document's own port is kept.
  auto& own = first(HttpResponse::text(imap_doc("imap.%EMAILDOMAIN%", "1993")));
  auto& well_known = second(HttpResponse::text(imap_doc("other.empresa.test", "993")));
  expect_detection(run("ana@Empresa.test"),
                   {"custom", "imap.Empresa.test", 1993, kOwnSource, true, {"mx.empresa.test"}});
  ASSERT_EQ(own.request_count(), 1u);
  EXPECT_EQ(own.requests()[0].header("User-Agent"), "MolvaraMail-autoconfig");
  EXPECT_EQ(well_known.request_count(), 0u);
}

TEST_F(Detect, FallsThroughEveryBrokenDocumentToTheDatabase) {
  const std::string pop_only =
      "<clientConfig><incomingServer type=\"pop3\"><hostname>pop.empresa.test</hostname>"
      "</incomingServer></clientConfig>";
  // Each case breaks both of the domain's own addresses in a different way, while the database
  // holds a good document and must supply the answer.
  struct Case {
    std::string name;
    HttpResponse first, second;
    std::optional<std::chrono::milliseconds> short_timeout = std::nullopt;
  } cases[] = {
      {"broken XML, then over the limit", HttpResponse::text("<clientConfig><incomingServ"),
       HttpResponse::oversized(262145)},
      // A shorter time-out (still ample for the answers that come): the stalled server never answers.
      {"stall, then redirect to http", HttpResponse::stall(), HttpResponse::redirect("http://127.0.0.1:1/x"),
       500ms},
      {"no IMAP server, then 404", HttpResponse::text(pop_only), HttpResponse::text("", 404)},
  };
  // Saved so that the case after the stalled one gets the normal time-out back: value_or picks 500
  // ms for that case and this value for the others.
  const auto normal_timeout = net.settings.http_timeout;
  for (const auto& c : cases) {
    net.settings.http_timeout = c.short_timeout.value_or(normal_timeout);
    net.apply();
    auto& a = first(c.first);
    auto& b = second(c.second);
    auto& db = database(HttpResponse::text(imap_doc("imap.hosting.test", "993")));
    expect_detection(run(), {"custom", "imap.hosting.test", 993, kDatabaseSource, true, {}});
    // One request each: a broken reply is not retried, and it does not keep the next address from
    // being tried.
    EXPECT_EQ(a.request_count(), 1u) << c.name;
    EXPECT_EQ(b.request_count(), 1u) << c.name;
    ASSERT_EQ(db.request_count(), 1u) << c.name;
    EXPECT_EQ(db.requests()[0].header("User-Agent"), "MolvaraMail-autoconfig");
  }
}

TEST_F(Detect, UsesTheSecondAddressWhenTheFirstHasNoImapServer) {
  first(HttpResponse::text("<clientConfig/>"));
  // The first document is well formed but names no server, so the search moves on. A leading plus
  // sign in the port is accepted: "+993" reads as 993.
  second(HttpResponse::text(imap_doc("imap.empresa.test", "+993")));
  expect_detection(run(), {"custom", "imap.empresa.test", 993, kOwnSource, true, {}});
}

TEST_F(Detect, ReclassifiesADocumentsHostByTheMxRules) {
  // The document's host is matched as if it were an MX host. imap.secureserver.net ends like a
  // GoDaddy one, while imap.gmail.com ends in neither google.com nor googlemail.com and stays
  // custom. The match changes the provider id alone: host, capitals, port 995 and source still
  // come from the document.
  struct Case {
    std::string host, provider;
  } cases[] = {
      {"imap.secureserver.net", "godaddy"},
      {"IMAP.ZOHO.EU", "zoho-eu"},
      {"imap.gmail.com", "custom"},
      {"outlook.office365.com", "custom"},
  };
  net.dns.answer("empresa.test", DnsAnswer::records({{10, "mx.empresa.test"}}));
  for (const auto& c : cases) {
    database(HttpResponse::text(imap_doc(c.host, "995")));
    expect_detection(run(), {c.provider, c.host, 995, kDatabaseSource, true, {"mx.empresa.test"}});
  }
}

TEST(DetectGuess, ProbesTheCandidatesAndPrefersTheEarlierOne) {
  struct Case {
    std::string name;
    std::vector<std::pair<std::uint16_t, std::string>> mx;
    std::vector<std::string> answering;  // candidates whose probe says yes
    std::string winner;
  } cases[] = {
      {"imap. before a faster mail.", {}, {"imap.empresa.test", "mail.empresa.test"}, "imap.empresa.test"},
      {"only mail.", {}, {"mail.empresa.test"}, "mail.empresa.test"},
      {"the first MX host third",
       {{10, "mx.hosting.test"}, {20, "mx2.hosting.test"}},
       {"mx.hosting.test"},
       "mx.hosting.test"},
      {"a later MX host is never probed",
       {{10, "mx.hosting.test"}, {20, "mx2.hosting.test"}},
       {"mx2.hosting.test"},
       ""},
  };
  for (const auto& c : cases) {
    // A fresh net for each case, since routes pile up within one: the imap. greeter of the first
    // case would otherwise win the second too.
    autodetect_test::LoopbackNet local;
    local.dns.answer("empresa.test", DnsAnswer::records(c.mx));
    // The imap. host greets after 400 ms, inside the 1000 ms read limit, and the others at once.
    // In the first case mail. is therefore ready sooner and must still lose: candidate order
    // decides, not speed.
    for (const auto& host : c.answering)
      local.greeter(host, kGreeting, host.starts_with("imap.") ? 400ms : 0ms);
    auto d = detect(kAddress);
    ASSERT_TRUE(d) << c.name;
    std::vector<std::string> mx;
    for (const auto& [pref, host] : c.mx) mx.push_back(host);
    if (c.winner.empty()) {
      expect_detection(*d, {"custom", "", 993, kNothingSource, false, mx});
    } else {
      // A guess is reported with confident false even though its server answered, and the MX list
      // includes hosts that were not probed.
      expect_detection(*d, {"custom", c.winner, 993, kGuessSource, false, mx});
    }
  }
}

TEST_F(Detect, ProbesAnMxHostNamedLikeACandidateOnce) {
  net.dns.answer("empresa.test", DnsAnswer::records({{10, "mail.empresa.test"}}));
  // This name is both the mail. guess and the first MX host; if the two were not merged, the count
  // below would be 2.
  auto& mail = net.greeter("mail.empresa.test", kGreeting);
  expect_detection(run(), {"custom", "mail.empresa.test", 993, kGuessSource, false, {"mail.empresa.test"}});
  EXPECT_EQ(mail.connections(), 1u);
}

TEST_F(Detect, NeverProbesAGatewayAndSaysWhereMailGoes) {
  net.dns.answer("empresa.test",
                 DnsAnswer::records({{10, "route1.mx.cloudflare.net"}, {20, "route2.mx.cloudflare.net"}}));
  // The gateway would greet properly if asked, so a count of zero shows that it was skipped, not
  // tried without success.
  auto& gateway = net.greeter("route1.mx.cloudflare.net", kGreeting);
  expect_detection(run(),
                   {"custom",
                    "",
                    993,
                    "este domínio só reencaminha ou filtra e-mails (Cloudflare Email Routing): cadastre a "
                    "caixa para onde eles chegam",
                    false,
                    {"route1.mx.cloudflare.net", "route2.mx.cloudflare.net"}});
  EXPECT_EQ(gateway.connections(), 0u);

  // A candidate that answers still wins over the gateway answer.
  net.greeter("imap.empresa.test", kGreeting);
  expect_detection(run(), {"custom",
                           "imap.empresa.test",
                           993,
                           kGuessSource,
                           false,
                           {"route1.mx.cloudflare.net", "route2.mx.cloudflare.net"}});
  EXPECT_EQ(gateway.connections(), 0u);
}

TEST_F(Detect, EndsWithNothingWhenDnsFailsAndNoGuessAnswers) {
  // However the lookup comes back empty, detection carries on with no MX hosts. No document server
  // or guessed host is routed, so the later stages find nothing either.
  for (auto answer : {DnsAnswer::nxdomain(), DnsAnswer::servfail(), DnsAnswer::none()}) {
    net.dns.answer("empresa.test", answer);
    expect_detection(run(), {"custom", "", 993, kNothingSource, false, {}});
  }
}

}  // namespace
