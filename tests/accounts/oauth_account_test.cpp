/*
 * Runs the browser sign-in from start to end: add_oauth_account opens an address in a scripted
 * browser, the browser returns a code, the local token service exchanges it, and the mail server
 * must accept the resulting token before the account is stored. Overrides lead the providers' host
 * names to local servers, while the accounts keep the real names. The tests then look at the
 * account row, the keyring, the operations log and the pages opened, and use test_account to show
 * that the stored secret can sign in again. `code_reply` is what the code exchange answers, and a
 * test changes it before it calls add().
 */
#include "accounts/oauth_account.hpp"

#include <gtest/gtest.h>

#include "accounts/account_ops.hpp"
#include "accounts_test_support.hpp"
#include "app/app_test_support.hpp"
#include "app/command_table.hpp"
#include "db/settings.hpp"
#include "fixtures/fake_imap.hpp"
#include "fixtures/scripted_browser.hpp"
#include "oauth/oauth_test_support.hpp"

namespace {

using fixtures::BrowserStep;
using oauth_test::json;
using namespace std::chrono_literals;

using oauth_test::id_token;

class OAuthAccounts : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ca = new fixtures::TestCa();
    fixtures::Dovecot::Options o;
    o.users = {{"ana@exemplo.pt", "unused-pw", ""}};
    o.ca = ca;
    server = new fixtures::Dovecot(o);
    // Two tokens for one user: the first comes from the code exchange, the second only from a
    // refresh, so adding an account and using it later depend on different answers.
    server->add_token("login-access-token", "ana@exemplo.pt");
    server->add_token("refreshed-access-token", "ana@exemplo.pt");
  }
  static void TearDownTestSuite() {
    delete server;
    delete ca;
  }
  void SetUp() override {
    // Tells the two exchanges apart by grant_type. `code_reply` is read at the time of the
    // request, so a test may assign it after this set-up.
    service = std::make_unique<oauth_test::TokenService>(*ca, [this](const fixtures::HttpRequest& r) {
      if (r.form()["grant_type"] == "refresh_token")
        return json(R"({"access_token":"refreshed-access-token"})");
      return json(code_reply);
    });
    // Starts from the overrides in force and changes some of them, so that whatever was set before
    // stays.
    auto o = oauth::overrides();
    o.browser_wait = 5s;
    o.zoho_port = 0;
    // Each provider host on port 993 is led to the one Dovecot.
    for (const char* host :
         {"outlook.office365.com", "imap.gmail.com", "imap.zoho.com", "imap.zoho.eu", "imappro.zoho.eu"})
      o.imap[std::string(host) + ":993"] = {server->host(), server->port()};
    oauth::set_overrides(o);
    // Each setting gets a value made from its own name, such as "ms_client_id-value", so a check
    // can tell which provider's id was used.
    for (const char* key : {"ms_client_id", "google_client_id", "zoho_client_id"})
      ASSERT_TRUE(db::set_setting(*index.conn(), key, std::string(key) + "-value"));
  }
  util::Result<db::Account> add(const accounts::NewOAuthAccount& in, fixtures::ScriptedBrowser& browser) {
    auto a = accounts::add_oauth_account(*index.db, in,
                                         [&](const std::string& url) { return browser.open_uri(url); });
    // Waits for the browser to finish before returning, so the caller can read what it opened and
    // received.
    browser.join();
    // Only a successful call has an id whose secret needs removing afterwards.
    if (a) keyring.keys.push_back(a->id);
    return a;
  }

  static fixtures::TestCa* ca;
  static fixtures::Dovecot* server;
  accounts_test::OverridesGuard guard;
  accounts_test::TempIndex index;
  accounts_test::KeyringCleanup keyring;
  std::unique_ptr<oauth_test::TokenService> service;
  std::string code_reply = R"({"access_token":"login-access-token","refresh_token":"refresh-secret-1"})";
};
fixtures::TestCa* OAuthAccounts::ca = nullptr;
fixtures::Dovecot* OAuthAccounts::server = nullptr;

TEST_F(OAuthAccounts, MicrosoftSignInThenTestAndNoSecretOutsideTheKeyring) {
  fixtures::ScriptedBrowser browser({BrowserStep::code("c1")});
  auto a = add({"microsoft", " Escritório ", std::string(" Ana@Exemplo.PT "), std::nullopt}, browser);
  ASSERT_TRUE(a) << a.error().text();
  EXPECT_TRUE(browser.problems().empty());
  EXPECT_EQ(browser.params()["login_hint"], "ana@exemplo.pt");
  EXPECT_EQ(browser.params()["client_id"], "ms_client_id-value");
  // The ID token carried no e-mail: the hint is the user name.
  EXPECT_EQ(a->username, "ana@exemplo.pt");
  EXPECT_EQ(a->label, "Escritório");
  EXPECT_EQ(a->kind, "microsoft");
  EXPECT_EQ(a->host, "outlook.office365.com");
  EXPECT_EQ(a->port, 993);
  // The returned account must equal the row read back from the database, compared field by field
  // through their JSON.
  EXPECT_EQ(db::to_json(*a).dump(), db::to_json(db::get_account(*index.conn(), a->id).value()).dump());
  // The tenant is written as "common" although none was given, so a later refresh uses the same
  // address.
  EXPECT_EQ(keyring::load_secret(a->id).value(),
            R"({"provider":"microsoft","refresh":"refresh-secret-1","client_id":"ms_client_id-value",)"
            R"("client_secret":null,"tenant":"common","accounts_server":null})");
  // A single log row, made of the operation, the account id and the detail.
  EXPECT_EQ(index.log_rows(),
            (std::vector<std::string>{"conta-adicionada|" + a->id +
                                      "|Escritório (ana@exemplo.pt, entrada pela Microsoft)"}));

  // Signs in from the stored secret, so it goes through a refresh and the second token.
  auto report = accounts::test_account(*index.db, a->id);
  ASSERT_TRUE(report) << report.error().text();
  // Only the start is compared, because the quota text after it is not fixed here.
  EXPECT_TRUE(report->starts_with("6 pastas · cota ")) << *report;
  // The database folder must hold none of these. The code is searched for with a closing quote,
  // since "c1" alone could turn up by chance, for example inside an id.
  for (const char* secret : {"refresh-secret-1", "login-access-token", "refreshed-access-token", "c1\""})
    EXPECT_FALSE(index.folder_holds(secret)) << secret;
}

TEST_F(OAuthAccounts, GoogleTakesTheEmailOfTheIdToken) {
  // With no hint given, the address can only come from the ID token. The empty label is then
  // filled with that address.
  code_reply = R"({"access_token":"login-access-token","refresh_token":"r","id_token":")" +
               id_token(R"({"email":"Ana@Exemplo.PT"})") + R"("})";
  fixtures::ScriptedBrowser browser({BrowserStep::code("g")});
  auto a = add({"gmail", "", std::nullopt, std::nullopt}, browser);
  ASSERT_TRUE(a) << a.error().text();
  EXPECT_EQ(a->username, "ana@exemplo.pt");
  EXPECT_EQ(a->label, "ana@exemplo.pt");
  EXPECT_EQ(a->kind, "imap");  // the server announces no Gmail extension
  EXPECT_EQ(a->host, "imap.gmail.com");
  EXPECT_TRUE(accounts::test_account(*index.db, a->id));
}

TEST_F(OAuthAccounts, ZohoEndsOnTheHostOfTheReportedRegion) {
  fixtures::ScriptedBrowser browser(
      {BrowserStep::code("z", "&accounts-server=https%3A%2F%2Faccounts.zoho.eu")});
  auto a = add({"zoho", "Z", std::string("ana@exemplo.pt"), std::string("imappro.zoho.com")}, browser);
  ASSERT_TRUE(a) << a.error().text();
  // The sign-in started at the typed host's region and the business label stays.
  EXPECT_TRUE(browser.opened().at(0).starts_with("https://accounts.zoho.com/oauth/v2/auth?"));
  // Only the region changes: the typed imappro.zoho.com becomes imappro.zoho.eu, with "imappro"
  // kept.
  EXPECT_EQ(a->host, "imappro.zoho.eu");
  auto secret = oauth::parse_secret(keyring::load_secret(a->id).value()).value();
  // The region is stored with the secret, since later refreshes have to go to the same accounts
  // server.
  EXPECT_EQ(secret.accounts_server, "https://accounts.zoho.eu");
  EXPECT_TRUE(accounts::test_account(*index.db, a->id));
}

TEST_F(OAuthAccounts, GoogleOnAGmailServerGivesKindGmail) {
  fixtures::FakeImap gmail(*ca);
  gmail.gmail();
  gmail.tokens = {{"login-access-token", "ana@exemplo.pt"}};
  // Replaces only the Gmail entry and leaves the others on Dovecot. It must happen before add(),
  // which connects to whatever the override names.
  auto o = oauth::overrides();
  o.imap["imap.gmail.com:993"] = {"127.0.0.1", gmail.port()};
  oauth::set_overrides(o);
  fixtures::ScriptedBrowser browser({BrowserStep::code("g")});
  auto a = add({"google", "", std::string("ana@exemplo.pt"), std::nullopt}, browser);
  ASSERT_TRUE(a) << a.error().text();
  // The kind follows what the server announces, not the provider asked for: the same sign-in
  // against Dovecot gives "imap".
  EXPECT_EQ(a->kind, "gmail");
}

TEST_F(OAuthAccounts, ThroughTheBridgeWithTheShellsOpener) {
  fixtures::ScriptedBrowser browser({BrowserStep::code("b")});
  // The desktop's opener is the user's browser.
  struct BrowserDesktop : app_test::RecordingDesktop {
    explicit BrowserDesktop(fixtures::ScriptedBrowser& b) : browser(b) {}
    util::Result<void> open_uri(const std::string& uri) override { return browser.open_uri(uri); }
    // Held by reference, so the browser has to outlive the desktop; it is declared before it for
    // that reason.
    fixtures::ScriptedBrowser& browser;
  } desktop(browser);
  app::AppState state;
  // Shares the fixture's database, where the client ids were set.
  state.db = index.db;
  app::Dispatcher d(app::command_table(), state, desktop);
  auto added =
      app_test::call(d, "add_oauth_account",
                     util::Json{{"provider", "microsoft"}, {"label", ""}, {"hint", "ana@exemplo.pt"}});
  // Joined before the first ASSERT, so a failed command does not leave the test with the browser
  // still running.
  browser.join();
  ASSERT_TRUE(added.ok) << added.json;
  auto a = util::Json::parse(added.json);
  // The account was not made through add(), so its key is registered for removal here.
  keyring.keys.push_back(a["id"]);
  EXPECT_EQ(a["kind"], "microsoft");
  EXPECT_EQ(a["port"], 993);
  EXPECT_TRUE(a["quotaUsed"].is_null());
  auto tested = app_test::call(d, "test_account", util::Json{{"id", a["id"]}});
  EXPECT_TRUE(tested.ok) << tested.json;
  EXPECT_EQ(app_test::call(d, "remove_account", util::Json{{"id", a["id"]}}).json, "null");
  // Removing the account must take its secret out of the keyring too.
  EXPECT_FALSE(keyring::load_secret(a["id"]));
}

TEST(ZohoPlace, RegionFromTheTypedHost) {
  struct Case {
    std::optional<std::string> host;
    std::string before, server;
  } cases[] = {
      {std::nullopt, "imap.zoho.com", "https://accounts.zoho.com"},
      {std::string("imap.zoho.eu"), "imap.zoho.eu", "https://accounts.zoho.eu"},
      {std::string("imap.ZOHO.eu"), "imap.zoho.com",
       "https://accounts.zoho.com"},  // the marker is case-sensitive
      {std::string("imap.zohocloud.ca"), "imap.zohocloud.ca", "https://accounts.zohocloud.ca"},
      // Contains the marker but names no data centre of the provider: the default receives the sign-in.
      {std::string("imap.zoho.eu.evil.example"), "imap.zoho.eu.evil.example", "https://accounts.zoho.com"},
  };
  for (const auto& c : cases) {
    // The typed host is kept when it contains the marker, even if it is no host of the provider,
    // but the accounts server is only taken from a known region. So imap.zoho.eu.evil.example
    // still begins at accounts.zoho.com.
    auto p = accounts::zoho_place(c.host);
    EXPECT_EQ(p.host, c.before);
    EXPECT_EQ(p.accounts_server, c.server);
  }
  // The region of the accounts server replaces that of the host. In the second call the repeated
  // prefix is dropped as a whole and only zoho.eu is used.
  EXPECT_EQ(accounts::zoho_host_after("imap.zoho.com", "https://accounts.zoho.in"), "imap.zoho.in");
  EXPECT_EQ(accounts::zoho_host_after("imappro.zoho.com", "https://accounts.https://accounts.zoho.eu"),
            "imappro.zoho.eu");
}

TEST_F(OAuthAccounts, FailuresStoreNothing) {
  struct Case {
    const char* name;
    accounts::NewOAuthAccount input;
    // Empty keeps the current `code_reply`. An assigned reply stays for the cases after it, so the
    // row that sets one comes last.
    std::string reply;
    std::string error;
  } cases[] = {
      {"capitalised provider",
       {"Gmail", "", std::nullopt, std::nullopt},
       "",
       "serviço sem entrada pelo navegador: Gmail"},
      {"zoho without an e-mail",
       {"zoho", "", std::string("no-at-sign"), std::nullopt},
       "",
       "escreva o e-mail Zoho antes de entrar"},
      {"no e-mail anywhere",
       {"microsoft", "", std::string("not an address"), std::nullopt},
       "",
       "a Microsoft não indicou o e-mail da conta"},
      {"server refuses the token",
       {"google", "", std::string("ana@exemplo.pt"), std::nullopt},
       R"({"access_token":"unknown","refresh_token":"r"})",
       "entrou na Google, mas o servidor de e-mail recusou"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (!c.reply.empty()) code_reply = c.reply;
    fixtures::ScriptedBrowser browser({BrowserStep::code("c")});
    auto a = add(c.input, browser);
    ASSERT_FALSE(a);
    EXPECT_TRUE(a.error().text().starts_with(c.error)) << a.error().text();
    // Counted after each case, so a row left behind is reported under the name of the case that
    // wrote it.
    EXPECT_EQ(index.count("SELECT count(*) FROM accounts"), 0);
    EXPECT_EQ(index.count("SELECT count(*) FROM ops_log"), 0);
  }
  // A client id of blanks counts as not set, and the user is pointed to an application password
  // instead.
  ASSERT_TRUE(db::set_setting(*index.conn(), "ms_client_id", " "));
  fixtures::ScriptedBrowser browser;
  auto a = add({"microsoft", "", std::nullopt, std::nullopt}, browser);
  ASSERT_FALSE(a);
  EXPECT_EQ(
      a.error().text(),
      "esta versão do Molvara Mail ainda não tem a entrada pela Microsoft ativada; use a senha de aplicação");
}

TEST_F(OAuthAccounts, ImapRefusalText) {
  code_reply = R"({"access_token":"unknown","refresh_token":"r"})";
  fixtures::ScriptedBrowser browser({BrowserStep::code("c")});
  auto a = add({"google", "", std::string("ana@exemplo.pt"), std::nullopt}, browser);
  ASSERT_FALSE(a);
  // The middle of the message depends on the mail server's own words, so this test checks the end
  // and FailuresStoreNothing the beginning.
  EXPECT_TRUE(a.error().text().ends_with("). Confirme que o IMAP está ativo na caixa.")) << a.error().text();
  EXPECT_TRUE(a.error().causes().empty());
}

}  // namespace
