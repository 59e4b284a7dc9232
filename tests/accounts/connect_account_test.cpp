/*
 * Signs in through accounts::connect_account against a local Dovecot and a local token service,
 * and checks which stored secrets are used as a password, which are first exchanged for an access
 * token, and which error text each failure gives. The certificate authority and the mail server
 * are shared by the suite, while the token service is rebuilt for each test. The usual path is to
 * save a secret in the keyring under a new account id, set `reply` to the provider's answer,
 * connect, and then look at the requests the service recorded or at the text left in the keyring.
 */
#include "accounts/connect_account.hpp"

#include <gtest/gtest.h>

#include "accounts_test_support.hpp"
#include "oauth/oauth_test_support.hpp"
#include "oauth/provider.hpp"
#include "util/uuid.hpp"

namespace {

using oauth_test::json;

class ConnectAccount : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ca = new fixtures::TestCa();
    fixtures::Dovecot::Options o;
    // The second password begins like a JSON object but is not one, so a secret that fails to
    // parse can be shown to work as a password.
    o.users = {{"alice", "alice-pw", ""}, {"brace", "{\"not json", ""}};
    o.ca = ca;
    server = new fixtures::Dovecot(o);
    // This is the token the default `reply` hands out, so a refresh that goes through ends in a
    // sign-in as alice.
    server->add_token("fresh-token", "alice");
  }
  static void TearDownTestSuite() {
    // The server was given a pointer to the certificate authority, so it goes first.
    delete server;
    delete ca;
  }
  void SetUp() override {
    // The handler reads `reply` at each request, so a test changes the provider's answer by
    // assigning the member, even between two connections.
    service = std::make_unique<oauth_test::TokenService>(
        *ca, [this](const fixtures::HttpRequest&) { return reply; });
  }
  // Returns an account that exists only in memory and in the keyring; no database row is written.
  // The id is new on each call, so cases do not see each other's secrets.
  db::Account account(const std::string& kind, const std::string& secret, const std::string& user = "alice") {
    db::Account a;
    a.id = util::new_uuid();
    a.kind = kind;
    a.host = server->host();
    a.port = server->port();
    a.username = user;
    // EXPECT and not ASSERT, because the ASSERT macros return without a value and cannot be used
    // in a function that returns one.
    EXPECT_TRUE(keyring::save_secret(a.id, secret));
    keyring.keys.push_back(a.id);
    return a;
  }
  // The fields of the newest request in the order they were sent, or an empty list when no request
  // came, since back() needs at least one element.
  std::vector<std::pair<std::string, std::string>> last_form() {
    auto reqs = service->server().requests();
    return reqs.empty() ? decltype(last_form()){} : oauth_test::form_pairs(reqs.back().body);
  }

  static fixtures::TestCa* ca;
  static fixtures::Dovecot* server;
  accounts_test::OverridesGuard overrides;
  accounts_test::KeyringCleanup keyring;
  std::unique_ptr<oauth_test::TokenService> service;
  // It carries no refresh token, so by default the stored secret is left as it was.
  fixtures::HttpResponse reply = json(R"({"access_token":"fresh-token"})");
};
fixtures::TestCa* ConnectAccount::ca = nullptr;
fixtures::Dovecot* ConnectAccount::server = nullptr;

// The account kind decides what an unreadable secret means: for "imap" the text is the password
// itself, for "microsoft" it is an error. The last row is valid JSON, but its refresh value is a
// number and not a string.
TEST_F(ConnectAccount, PasswordsAndWhatLooksLikeJson) {
  struct Case {
    const char* name;
    std::string kind, secret, user;
    std::string error;  // empty: signs in
  } cases[] = {
      {"plain password", "imap", "alice-pw", "alice", ""},
      {"a password that begins like JSON", "imap", "{\"not json", "brace", ""},
      {"Microsoft with a plain password", "microsoft", "alice-pw", "alice",
       "credenciais Microsoft inválidas; volte a entrar em Contas"},
      {"Microsoft with unreadable JSON", "microsoft", "{\"refresh\":1}", "alice",
       "credenciais Microsoft inválidas; volte a entrar em Contas"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto conn = accounts::connect_account(account(c.kind, c.secret, c.user));
    if (c.error.empty()) {
      ASSERT_TRUE(conn) << conn.error().text();
      std::move(*conn).logout();
    } else {
      ASSERT_FALSE(conn);
      EXPECT_EQ(conn.error().text(), c.error);
    }
  }
  // None of the four cases may reach the token service, not even the Microsoft ones, which fail
  // before a request is made.
  EXPECT_EQ(service->server().request_count(), 0u);
}

// The provider named in the secret picks the address and the fields, not the account kind: two
// rows of kind "imap" go to Microsoft and to Zoho. A client secret that is absent is left out of
// the form, while an empty one is still sent as a field.
TEST_F(ConnectAccount, RefreshFormsPerProvider) {
  struct Case {
    const char* name;
    std::string kind, secret;
    std::string path;
    // Field names in the order they must be sent; the checks by position below depend on it.
    std::vector<std::string> keys;
  } cases[] = {
      {"google without client secret",
       "gmail",
       R"({"provider":"google","refresh":"r","client_id":"g"})",
       "/token",
       {"client_id", "grant_type", "refresh_token"}},
      {"no provider means Microsoft; empty tenant is common",
       "imap",
       R"({"refresh":"r","client_id":"m","tenant":"","client_secret":""})",
       "/common/oauth2/v2.0/token",
       {"client_id", "grant_type", "refresh_token", "scope", "client_secret"}},
      {"microsoft with a tenant",
       "microsoft",
       R"({"provider":"microsoft","refresh":"r","client_id":"m","tenant":"contoso.com"})",
       "/contoso.com/oauth2/v2.0/token",
       {"client_id", "grant_type", "refresh_token", "scope"}},
      {"zoho without accounts server uses the default",
       "imap",
       R"({"provider":"zoho","refresh":"r","client_id":"z","client_secret":"zs","accounts_server":null})",
       "/oauth/v2/token",
       {"client_id", "grant_type", "refresh_token", "client_secret"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto conn = accounts::connect_account(account(c.kind, c.secret));
    ASSERT_TRUE(conn) << conn.error().text();
    std::move(*conn).logout();
    // Requests pile up over the cases of this test, so the last one belongs to the current case.
    auto req = service->server().requests().back();
    EXPECT_EQ(req.path, c.path);
    auto form = last_form();
    EXPECT_EQ(oauth_test::keys(form), c.keys);
    // Position 1 is grant_type, whose value happens to be the name of the field at position 2;
    // that one holds the stored token "r".
    EXPECT_EQ(form[1].second, "refresh_token");
    EXPECT_EQ(form[2].second, "r");
    // The size is tested first because the Google form has three fields and no position 3.
    if (c.keys.size() > 3 && c.keys[3] == "scope") {
      EXPECT_EQ(form[3].second,
                "https://outlook.office.com/IMAP.AccessAsUser.All offline_access openid email profile");
    }
  }
}

TEST_F(ConnectAccount, RotatedRefreshTokenIsStoredOnceBeforeSigningIn) {
  // The new access token is not known to the server, so the sign-in fails after the refresh.
  reply = json(R"({"access_token":"unknown-token","refresh_token":"r2"})");
  auto a = account("gmail", R"({"provider":"google","refresh":"r1","client_id":"g","tenant":"common"})");
  auto conn = accounts::connect_account(a);
  ASSERT_FALSE(conn);
  // The new token is kept although the sign-in failed; otherwise the next attempt would send r1,
  // which the provider may no longer accept. A rewrite puts out the full set of fields, so the
  // missing client_secret and accounts_server appear as null.
  EXPECT_EQ(keyring::load_secret(a.id).value(),
            R"({"provider":"google","refresh":"r2","client_id":"g","client_secret":null,"tenant":"common",)"
            R"("accounts_server":null})");
  // A refused sign-in does not lead to a second refresh.
  EXPECT_EQ(service->server().request_count(), 1u);

  // The same token again, or none, writes nothing: the stored text keeps its own form.
  const std::string spaced = R"({"provider": "google", "refresh": "r2", "client_id": "g"})";
  for (const char* body :
       {R"({"access_token":"fresh-token","refresh_token":"r2"})", R"({"access_token":"fresh-token"})"}) {
    ASSERT_TRUE(keyring::save_secret(a.id, spaced));
    reply = json(body);
    auto ok = accounts::connect_account(a);
    ASSERT_TRUE(ok) << ok.error().text();
    std::move(*ok).logout();
    EXPECT_EQ(keyring::load_secret(a.id).value(), spaced);
  }
}

TEST_F(ConnectAccount, RefreshFailures) {
  const std::string google = R"({"provider":"google","refresh":"r","client_id":"g"})";
  struct Case {
    const char* name;
    std::string secret;
    fixtures::HttpResponse reply;
    std::string error;
    // Token requests expected for the case; 0 means the secret is turned down before anything is
    // sent.
    std::size_t requests;
  } cases[] = {
      {"provider refusal", google,
       json(R"({"error":"invalid_grant","error_description":"Bad Request\nmore"})", 400),
       "a autorização da Google expirou ou foi revogada (invalid_grant: Bad Request); volte a entrar em "
       "Contas",
       1},
      {"unreadable answer", google, fixtures::HttpResponse::text("<html>", 500, "text/html"),
       "a autorização da Google expirou ou foi revogada (resposta inesperada da Google); volte a entrar em "
       "Contas",
       1},
      {"no connection", google, fixtures::HttpResponse::drop(),
       "a autorização da Google expirou ou foi revogada (sem ligação à Google); volte a entrar em Contas", 1},
      {"no access token", google, json(R"({"refresh_token":"r"})"), "a Google não devolveu acesso", 1},
      // A stored tenant that is not a tenant never becomes part of an address.
      {"tenant with a path",
       R"({"provider":"microsoft","refresh":"r","client_id":"m","tenant":"x.com/../evil"})",
       json(R"({"access_token":"fresh-token"})"),
       std::string("a autorização da Microsoft expirou ou foi revogada (") + oauth::kBadTenant +
           "); volte a entrar em Contas",
       0},
      // Never send a refresh token to a host that is not the provider's own.
      {"foreign accounts server",
       R"({"provider":"zoho","refresh":"r","client_id":"z","accounts_server":"https://accounts.zoho.eu.evil.example"})",
       json(R"({"access_token":"fresh-token"})"),
       "a autorização da Zoho expirou ou foi revogada (servidor de contas da Zoho desconhecido: "
       "https://accounts.zoho.eu.evil.example); volte a entrar em Contas",
       0},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The service lives through the whole loop, so each case is measured by the difference. The
    // two cases expecting 0 are given a reply that would sign in, so their error cannot come from
    // the answer.
    auto before = service->server().request_count();
    reply = c.reply;
    auto conn = accounts::connect_account(account("imap", c.secret));
    ASSERT_FALSE(conn);
    EXPECT_EQ(conn.error().text(), c.error);
    // The whole explanation is in the one text, with no chain of causes behind it.
    EXPECT_TRUE(conn.error().causes().empty());
    EXPECT_EQ(service->server().request_count() - before, c.requests);
  }
}

TEST_F(ConnectAccount, MissingSecret) {
  // Built by hand because account() would save a secret, and here the keyring must hold none for
  // this id.
  db::Account a;
  a.id = util::new_uuid();
  a.kind = "imap";
  a.host = server->host();
  a.port = server->port();
  a.username = "alice";
  auto conn = accounts::connect_account(a);
  ASSERT_FALSE(conn);
  EXPECT_EQ(conn.error().text(),
            "senha não encontrada no cofre do sistema (No matching entry found in secure storage); volte a "
            "cadastrar a "
            "conta");
}

}  // namespace
