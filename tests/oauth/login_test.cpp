/*
 * Runs the whole sign-in on this machine. oauth::login hands the provider address to a callback, a
 * scripted browser plays its steps against the loopback port, and the code that arrives is
 * exchanged at a local token service whose reply the fixture holds. The fixture also replaces the
 * global oauth overrides for the length of a test and puts them back afterwards. The last test
 * leaves login out and drives the loopback listener directly over IPv6.
 */
#include "oauth/login.hpp"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>

#include "fixtures/scripted_browser.hpp"
#include "oauth/helpers.hpp"
#include "oauth/loopback.hpp"
#include "oauth_test_support.hpp"

namespace {

using fixtures::BrowserStep;
using oauth::Provider;
using namespace std::chrono_literals;

using oauth_test::id_token;

// Gives tests a token service, short waits and helpers to run a login and inspect the exchange.
// Tests adjust token_reply or the overrides before they call run.
class Login : public ::testing::Test {
 protected:
  void SetUp() override {
    ca.trust();
    // The overrides outlive a single test, so the values found here are kept for TearDown; without
    // that, a short wait or a chosen port would leak into the next test.
    saved = oauth::overrides();
    auto o = saved;
    o.browser_wait = 3s;
    o.zoho_port = 0;  // each run takes a free port; the fixed one is tested on its own
    oauth::set_overrides(o);
    // The handler reads token_reply when a request arrives, not now, so a test can change the
    // reply after SetUp.
    service = std::make_unique<oauth_test::TokenService>(
        ca, [this](const fixtures::HttpRequest&) { return oauth_test::json(token_reply); });
  }
  void TearDown() override {
    // The service goes first because its handler uses token_reply through this. That member is
    // declared after service and so would be destroyed before it if the service were left to the
    // destructor.
    service.reset();
    oauth::set_overrides(saved);
  }
  void wait(std::chrono::milliseconds w) {
    // Starts from the current overrides rather than the saved ones, so the settings made since
    // then survive.
    auto o = oauth::overrides();
    o.browser_wait = w;
    oauth::set_overrides(o);
  }
  // Secret, login hint and accounts server stay unset; a test that needs one sets it on the
  // returned client.
  oauth::OAuthClient client(Provider p) {
    oauth::OAuthClient c;
    c.provider = p;
    c.client_id = "client-1";
    c.tenant = "common";
    return c;
  }
  // Blocks until the login ends, then joins the browser so that its answers and problems are
  // complete before a test reads them. The callback passes on the result of open_uri, which is how
  // a browser that fails to open reaches login.
  util::Result<oauth::LoginOutcome> run(const oauth::OAuthClient& c, fixtures::ScriptedBrowser& browser) {
    auto r = oauth::login(c, [&](const std::string& url) { return browser.open_uri(url); });
    browser.join();
    return r;
  }
  // Returns the fields of the latest exchange in the order sent, which lets tests check them by
  // index. It is empty when no request reached the service.
  std::vector<std::pair<std::string, std::string>> token_form() {
    auto reqs = service->server().requests();
    if (reqs.empty()) return {};
    return oauth_test::form_pairs(reqs.back().body);
  }

  // Declared ahead of service so that it is destroyed after the service that was built with it.
  fixtures::TestCa ca;
  oauth::Overrides saved;
  std::unique_ptr<oauth_test::TokenService> service;
  std::string token_reply = R"({"access_token":"at-1","refresh_token":"rt-1","id_token":")" +
                            id_token(R"({"email":"Ana@Exemplo.pt"})") + R"("})";
};

// Follows one login from the address opened, through the exchange, to the outcome, with the
// optional secret and login hint both set.
TEST_F(Login, MicrosoftAddressAndCodeExchange) {
  fixtures::ScriptedBrowser browser({BrowserStep::code("the-code")});
  auto c = client(Provider::Microsoft);
  c.client_secret = "s3cret";
  c.login_hint = "ana@exemplo.pt";
  auto r = run(c, browser);
  ASSERT_TRUE(r) << r.error().text();
  EXPECT_TRUE(browser.problems().empty()) << browser.problems()[0];
  auto params = browser.params();
  std::string url = browser.opened().at(0);
  EXPECT_TRUE(
      url.starts_with("https://login.microsoftonline.com/common/oauth2/v2.0/authorize?client_id=client-1&"));
  EXPECT_NE(url.find("&response_mode=query&prompt=select_account&login_hint=ana%40exemplo.pt"),
            std::string::npos);
  EXPECT_EQ(params["scope"],
            "https://outlook.office.com/IMAP.AccessAsUser.All offline_access openid email profile");
  EXPECT_TRUE(params["redirect_uri"].starts_with("http://localhost:"));

  auto form = token_form();
  // An assertion rather than an expectation, because the lines below index into the form and rely
  // on exactly this order.
  ASSERT_EQ(oauth_test::keys(form),
            (std::vector<std::string>{"client_id", "grant_type", "code", "redirect_uri", "code_verifier",
                                      "scope", "client_secret"}));
  EXPECT_EQ(form[1].second, "authorization_code");
  EXPECT_EQ(form[2].second, "the-code");
  // OAuth requires the exchange to repeat the redirect address of the authorization request,
  // including the port picked for this run.
  EXPECT_EQ(form[3].second, params["redirect_uri"]);
  EXPECT_EQ(form[4].second.size(), 64u);
  // Ties the two halves of PKCE together: hashing the verifier sent in the exchange must give the
  // challenge that was in the opened address.
  EXPECT_EQ(oauth::code_challenge(form[4].second), params["code_challenge"]);
  EXPECT_EQ(form[6].second, "s3cret");

  EXPECT_EQ(r->access_token, "at-1");
  EXPECT_EQ(r->email, "ana@exemplo.pt");
  EXPECT_EQ(r->secret.refresh, "rt-1");
  EXPECT_EQ(r->secret.client_secret, "s3cret");
  EXPECT_FALSE(r->secret.accounts_server);
  EXPECT_NE(browser.answers().at(0).find("Ligação concluída"), std::string::npos);
}

TEST_F(Login, GoogleSendsNoScopeInTheExchange) {
  fixtures::ScriptedBrowser browser({BrowserStep::code("g")});
  auto r = run(client(Provider::Google), browser);
  ASSERT_TRUE(r) << r.error().text();
  EXPECT_TRUE(browser.problems().empty());
  EXPECT_EQ(browser.params()["scope"], "https://mail.google.com/ openid email");
  EXPECT_TRUE(browser.opened().at(0).starts_with("https://accounts.google.com/o/oauth2/v2/auth?"));
  EXPECT_TRUE(browser.params()["redirect_uri"].starts_with("http://127.0.0.1:"));
  EXPECT_EQ(browser.params()["access_type"], "offline");
  EXPECT_EQ(browser.params().count("login_hint"), 0u);
  EXPECT_EQ(oauth_test::keys(token_form()),
            (std::vector<std::string>{"client_id", "grant_type", "code", "redirect_uri", "code_verifier"}));
}

TEST_F(Login, ZohoTakesOnlyItsOwnAccountsServerFromTheRedirect) {
  struct Case {
    const char* redirect_server;
    const char* expected;
  } cases[] = {
      {"https%3A%2F%2Faccounts.zoho.eu", "https://accounts.zoho.eu"},
      // Looks like the provider's but is someone else's host: the client's server is used.
      {"https%3A%2F%2Faccounts.zoho.eu.evil.example", "https://accounts.zoho.in"},
      {"https%3A%2F%2Faccounts.zoho.eu%3A8443", "https://accounts.zoho.in"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.redirect_server);
    // The server value is already percent-encoded and is appended to the redirect query as it
    // stands.
    fixtures::ScriptedBrowser browser(
        {BrowserStep::code("z", std::string("&accounts-server=") + c.redirect_server)});
    auto cl = client(Provider::Zoho);
    // The client's own server ends in .in and the redirect's in .eu, so the outcome shows which of
    // them was taken. An added host suffix or a port is enough to fall back to the client's.
    cl.accounts_server = "https://accounts.zoho.in";
    cl.login_hint = "u@zoho.in";
    auto r = run(cl, browser);
    ASSERT_TRUE(r) << r.error().text();
    EXPECT_TRUE(browser.problems().empty());
    EXPECT_EQ(browser.params()["scope"], "ZOHOMAIL.PROTOCOL.IMAP");
    EXPECT_TRUE(browser.opened().at(0).starts_with("https://accounts.zoho.in/oauth/v2/auth?"));
    EXPECT_TRUE(browser.params()["redirect_uri"].ends_with("/"));
    EXPECT_EQ(r->secret.accounts_server, c.expected);
    EXPECT_EQ(r->secret.provider, Provider::Zoho);
  }
}

TEST_F(Login, FailuresAndTheirTexts) {
  struct Case {
    const char* name;
    std::vector<BrowserStep> script;
    // Empty means that the current token_reply stays. A reply set by one case remains for the
    // following ones, so a case added after those must bring its own if it depends on the reply.
    std::string reply;
    // The full text is compared. Where the provider sends no description the text still ends in
    // the separating space, as in "server_error ". When a code and an error come together, the
    // error wins.
    std::string error;
  } cases[] = {
      {"refused by the user",
       {BrowserStep::with_query("error=access_denied&error_description=no&state={state}")},
       "",
       "a Microsoft não autorizou: access_denied no. Se for uma conta de empresa, o administrador pode ter "
       "bloqueado "
       "aplicações externas."},
      {"consent blocked by an administrator",
       {BrowserStep::with_query("error=invalid_request&error_description=AADSTS65001+x&state={state}")},
       "",
       "a Microsoft não autorizou: invalid_request AADSTS65001 x. Se for uma conta de empresa, o "
       "administrador pode "
       "ter bloqueado aplicações externas."},
      {"other provider error",
       {BrowserStep::with_query("error=server_error&state={state}")},
       "",
       "a Microsoft recusou: server_error "},
      {"code and error together",
       {BrowserStep::code("c", "&error=temporarily_unavailable")},
       "",
       "a Microsoft recusou: temporarily_unavailable "},
      {"no access token",
       {BrowserStep::code("c")},
       R"({"refresh_token":"r"})",
       "a Microsoft não devolveu acesso"},
      {"no refresh token",
       {BrowserStep::code("c")},
       R"({"access_token":"a"})",
       "a Microsoft não devolveu autorização permanente (refresh token)"},
      {"token service refusal",
       {BrowserStep::code("c")},
       R"({"error":"invalid_grant","error_description":"used"})",
       "invalid_grant: used"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (!c.reply.empty()) token_reply = c.reply;
    // The {state} in the scripts has to reach the listener as the state of this login; under a
    // different one the error would be ignored and the wait would run out.
    fixtures::ScriptedBrowser browser(c.script);
    auto r = run(client(Provider::Microsoft), browser);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text(), c.error);
  }
}

TEST_F(Login, BadConnectionsAndForgedRequestsDoNotEndTheWait) {
  // More than 9000 bytes without a line end, to go past the limit the listener sets on a request
  // line.
  std::string long_line = "GET /?" + std::string(9000, 'a');
  // Any process on this computer can reach the port: a code or an error under another state (or
  // none) is answered as a failure and the sign-in goes on waiting for the real redirect.
  const std::vector<BrowserStep> forged = {
      BrowserStep::with_query("error=access_denied&state=forged"),
      BrowserStep::with_query("code=forged&state=0000"),
      BrowserStep::with_query("code=forged&error=access_denied&state=0000"),
      BrowserStep::with_query("code=forged"),
  };
  // The silent connection lasts 10 s while the fixture allows 3 s for the whole wait. The login
  // can therefore succeed only if one idle connection does not use up all the time.
  std::vector<BrowserStep> script = {
      BrowserStep::silent(10s),  // a connection that never sends its request
      BrowserStep::raw_bytes("GET /favicon.ico HTTP/1.1\r\n\r\n"),
      BrowserStep::raw_bytes("\xff\xfe garbage\r\n"),  // not UTF-8
      BrowserStep::raw_bytes(long_line),               // no line end within the bound
      BrowserStep::raw_bytes(""),                      // connects and closes
  };
  script.insert(script.end(), forged.begin(), forged.end());
  script.push_back(BrowserStep::code("real"));
  fixtures::ScriptedBrowser browser(script);
  auto r = run(client(Provider::Google), browser);
  ASSERT_TRUE(r) << r.error().text();
  auto answers = browser.answers();
  // Also guards the unsigned subtraction below, which would wrap around if there were too few
  // answers.
  ASSERT_GT(answers.size(), forged.size());
  EXPECT_NE(answers.front().find("A entrada não foi concluída"), std::string::npos);
  // Counts back from the end, so it does not depend on how many of the malformed connections got
  // an answer. With four forged requests and, say, nine answers, it checks indexes 4 to 7 and
  // leaves 8 for the real redirect.
  for (std::size_t i = answers.size() - 1 - forged.size(); i + 1 < answers.size(); ++i)
    EXPECT_NE(answers[i].find("A entrada não foi concluída"), std::string::npos) << i;
  EXPECT_NE(answers.back().find("Ligação concluída"), std::string::npos);
  // One request in total means that no forged code was sent to the token service; index 2 of its
  // form is the code.
  ASSERT_EQ(service->server().requests().size(), 1u);
  EXPECT_EQ(oauth_test::form_pairs(service->server().requests().at(0).body).at(2).second, "real");
}

TEST_F(Login, WaitForTheBrowserEnds) {
  wait(200ms);
  struct Case {
    const char* name;
    std::vector<BrowserStep> script;
  } cases[] = {
      {"browser never comes back", {}},
      {"a connection that sends nothing", {BrowserStep::silent(2000ms)}},
      {"only a forged error", {BrowserStep::with_query("error=access_denied&state=nope")}},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    fixtures::ScriptedBrowser browser(c.script);
    auto start = std::chrono::steady_clock::now();
    // Calls login directly instead of through run, because run also joins the browser and the time
    // of a silent step would then be measured too.
    auto r =
        oauth::login(client(Provider::Zoho), [&](const std::string& url) { return browser.open_uri(url); });
    auto took = std::chrono::steady_clock::now() - start;
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text(), "tempo esgotado à espera da entrada na Zoho");
    // Leaves ample slack over the 200 ms wait on a busy machine, yet stays below the 2000 ms of
    // the silent connection, so waiting for that connection to end would fail here.
    EXPECT_LT(took, 1500ms);
    browser.join();
  }
}

TEST_F(Login, RefusedBeforeAnythingOpens) {
  auto blank = client(Provider::Google);
  // The no-break space makes sure that blank is not judged by ASCII whitespace alone.
  blank.client_id = " \t\u00a0";
  fixtures::ScriptedBrowser browser;
  auto r = run(blank, browser);
  ASSERT_FALSE(r);
  EXPECT_EQ(
      r.error().text(),
      "esta versão do Molvara Mail ainda não tem a entrada pela Google ativada; use a senha de aplicação");
  auto bad_tenant = client(Provider::Microsoft);
  // The tenant becomes part of the address path, where a slash or ".." would lead to a different
  // path, so login refuses it.
  bad_tenant.tenant = "common/../x";
  EXPECT_FALSE(run(bad_tenant, browser));
  // The same browser served both refused logins, so one check covers them.
  EXPECT_TRUE(browser.opened().empty());

  fixtures::ScriptedBrowser broken;
  // The error of the open callback must come back as the login's own error, with its text
  // unchanged.
  broken.fail_open("no handler");
  auto r2 = run(client(Provider::Microsoft), broken);
  ASSERT_FALSE(r2);
  EXPECT_EQ(r2.error().text(), "no handler");
}

TEST_F(Login, ZohoFixedPortTaken) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // The port in the address is still zero, so the system picks a free one; getsockname then reads
  // which. Holding that port and naming it as Zoho's fixed one creates the conflict without
  // relying on a particular number.
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ASSERT_EQ(::listen(fd, 1), 0);
  socklen_t len = sizeof a;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  auto o = oauth::overrides();
  o.zoho_port = ntohs(a.sin_port);
  oauth::set_overrides(o);
  fixtures::ScriptedBrowser browser;
  auto r = run(client(Provider::Zoho), browser);
  ::close(fd);
  ASSERT_FALSE(r);
  // Compares message rather than text because the error also carries causes, whose wording is not
  // fixed here.
  EXPECT_EQ(r.error().message(), "a porta " + std::to_string(o.zoho_port) +
                                     " está ocupada; feche outros programas e tente de novo");
  EXPECT_FALSE(r.error().causes().empty());
  // The port has to be secured before the browser opens, or the user would sign in with nowhere
  // for the redirect to go.
  EXPECT_TRUE(browser.opened().empty());
}

// A socket bound to [::1]:port; -1 when the bind fails.
int bind_ipv6_loopback(std::uint16_t port) {
  int fd = ::socket(AF_INET6, SOCK_STREAM, 0);
  if (fd < 0) return -1;
  // Restricts the socket to IPv6, so that the outcome of the bind speaks for [::1] and not for the
  // IPv4 side of the port.
  int one = 1;
  ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &one, sizeof one);
  sockaddr_in6 a{};
  a.sin6_family = AF_INET6;
  a.sin6_port = htons(port);
  a.sin6_addr = in6addr_loopback;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    ::close(fd);
    // The descriptor is closed already, so a caller that gets -1 has nothing to release; otherwise
    // the caller owns the socket. Port 0 asks for a free one.
    return -1;
  }
  return fd;
}

// A browser sends the redirect to "localhost" over ::1 first when that answers: another program
// on this computer that took the port there would get the code and the state.
TEST(LoopbackListener, LocalhostOverIpv6IsOursToo) {
  // Port 0 can hardly be taken, so a failure here is read as a machine without IPv6 loopback and
  // the test is skipped.
  if (int probe = bind_ipv6_loopback(0); probe < 0)
    GTEST_SKIP() << "no IPv6 loopback here";
  else
    ::close(probe);
  for (bool fixed : {false, true}) {
    SCOPED_TRACE(fixed ? "a fixed port" : "a port the system picks");
    // A fixed port is one free a moment ago, for the listener to take as Zoho's; a parallel test
    // can take it first on 127.0.0.1, so another is picked then.
    auto free_port = [] {
      int taken = bind_ipv6_loopback(0);
      sockaddr_in6 a{};
      socklen_t len = sizeof a;
      ::getsockname(taken, reinterpret_cast<sockaddr*>(&a), &len);
      ::close(taken);
      return ntohs(a.sin6_port);
    };
    auto listener = oauth::Loopback::open(fixed ? free_port() : 0);
    // Makes at most four more attempts, each with a new port. A port picked by the system is not
    // retried.
    for (int tries = 1; fixed && !listener && tries < 5; ++tries)
      listener = oauth::Loopback::open(free_port());
    ASSERT_TRUE(listener) << listener.error().text();
    // Tries to take the same port on [::1] while the listener is open; the bind must fail because
    // the listener holds that side as well.
    int other = bind_ipv6_loopback(listener->port());
    EXPECT_LT(other, 0) << "another program took [::1]:" << listener->port();
    if (other >= 0) ::close(other);

    // Copies the port into the thread, so the thread never touches the listener that wait is
    // using.
    std::thread browser([port = listener->port()] {
      int fd = ::socket(AF_INET6, SOCK_STREAM, 0);
      sockaddr_in6 a{};
      a.sin6_family = AF_INET6;
      a.sin6_port = htons(port);
      a.sin6_addr = in6addr_loopback;
      if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
        const std::string request = "GET /?code=c6&state=st HTTP/1.1\r\nHost: localhost\r\n\r\n";
        (void)!::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
        char buf[512];
        // Reads until the listener closes its end. Closing with the reply unread could reset the
        // connection.
        while (::recv(fd, buf, sizeof buf, 0) > 0) {
        }
      }
      ::close(fd);
    });
    auto q = listener->wait(std::chrono::steady_clock::now() + 3s, "st", "tempo esgotado");
    // Joined before the assertion: a failed ASSERT returns from the test, and destroying a thread
    // that is still joinable ends the whole program.
    browser.join();
    ASSERT_TRUE(q) << q.error().text();
    EXPECT_EQ(q->at("code"), "c6");
  }
}

}  // namespace
