// The account commands as the interface calls them.
#include <gtest/gtest.h>

#include "accounts/client_settings.hpp"
#include "accounts_test_support.hpp"
#include "app/app_test_support.hpp"
#include "app/command_table.hpp"
#include "app/dispatcher.hpp"
#include "db/settings.hpp"

namespace {

using app_test::call;
using app_test::error_json;
using util::Json;

// Calls commands by name through a dispatcher and compares the JSON that comes back. The Dovecot
// server is static and serves the whole suite, while the index, state and dispatcher are new for
// each test, so settings and accounts written to the index by one test are not seen by the next.
class AccountCommands : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { server = new fixtures::Dovecot(); }
  static void TearDownTestSuite() {
    delete server;
    server = nullptr;
  }
  void SetUp() override {
    // The commands work on the same database as index, so a test can prepare settings through
    // index.conn() and a command sees them.
    state.db = index.db;
    dispatcher = std::make_unique<app::Dispatcher>(app::command_table(), state, desktop);
  }
  // Ends the dispatcher while the state and desktop it was built with still exist.
  void TearDown() override { dispatcher.reset(); }
  Json input() {
    return Json{{"label", "Casa"},
                {"host", server->host()},
                {"port", server->port()},
                {"username", "alice"},
                {"password", "alice-pw"}};
  }

  static fixtures::Dovecot* server;
  accounts_test::TempIndex index;
  accounts_test::KeyringCleanup keyring;
  app::AppState state;
  app_test::RecordingDesktop desktop;
  std::unique_ptr<app::Dispatcher> dispatcher;
};
fixtures::Dovecot* AccountCommands::server = nullptr;

TEST_F(AccountCommands, AddTestListRemove) {
  auto added = call(*dispatcher, "add_account", Json{{"input", input()}});
  ASSERT_TRUE(added.ok) << added.json;
  Json a = Json::parse(added.json);
  // Registered before the checks that follow, so the keyring item is removed even when an
  // assertion ends the test early.
  keyring.keys.push_back(a["id"]);
  EXPECT_EQ(a["kind"], "imap");
  EXPECT_TRUE(a["lastScan"].is_null());
  auto tested = call(*dispatcher, "test_account", Json{{"id", a["id"]}});
  ASSERT_TRUE(tested.ok) << tested.json;
  // The answer is a JSON string, so it is parsed before the text is compared.
  EXPECT_EQ(Json::parse(tested.json), "6 pastas · cota 0.0 de 11 GB · UIDPLUS sim · MOVE sim");
  auto removed = call(*dispatcher, "remove_account", Json{{"id", a["id"]}});
  EXPECT_TRUE(removed.ok);
  EXPECT_EQ(removed.json, "null");
}

TEST_F(AccountCommands, ArgumentAndCommandFailures) {
  // Each variant is a valid input with one field damaged, so the expected error can only come from
  // that field.
  Json no_password = input();
  no_password.erase("password");
  Json big_port = input();
  // One past the range would do as well: a u16 ends at 65535.
  big_port["port"] = 70000;
  Json text_port = input();
  text_port["port"] = "993";
  struct Case {
    const char* command;
    Json args;
    std::string error;
  } cases[] = {
      {"add_account", Json::object(),
       "invalid args `input` for command `add_account`: command add_account missing "
       "required key input"},
      {"add_account", Json{{"input", no_password}},
       "invalid args `input` for command `add_account`: missing field `password`"},
      {"add_account", Json{{"input", big_port}},
       "invalid args `input` for command `add_account`: invalid value: integer `70000`, expected u16"},
      {"add_account", Json{{"input", text_port}},
       "invalid args `input` for command `add_account`: invalid type: string \"993\", expected u16"},
      {"set_ms_settings", Json{{"settings", Json{{"clientId", ""}}}},
       "invalid args `settings` for command `set_ms_settings`: missing field `tenant`"},
      {"set_ms_settings", Json{{"settings", Json{{"clientId", "x"}, {"tenant", ""}}}},
       "o ID da aplicação tem o formato 00000000-0000-0000-0000-000000000000"},
      {"test_account", Json{{"id", "nope"}}, "conta não encontrada"},
      {"remove_account", Json{{"id", "nope"}}, "conta não encontrada"},
      {"add_oauth_account", Json{{"provider", "yahoo"}, {"label", ""}},
       "serviço sem entrada pelo navegador: yahoo"},
  };
  // The whole error JSON is compared, so a change of wording in a message has to be made here too.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    auto r = call(*dispatcher, c.command, c.args);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.json, error_json(c.error));
  }
}

TEST_F(AccountCommands, SettingsAndAvailability) {
  // Nothing is stored yet, so this shows the defaults: no client ID, and the tenant "common".
  EXPECT_EQ(call(*dispatcher, "get_ms_settings").json, R"({"clientId":"","tenant":"common"})");
  EXPECT_EQ(call(*dispatcher, "oauth_available").json, R"({"microsoft":false,"google":false,"zoho":false})");
  // The blank tenant is read back as "common", and the upper-case A of the ID is kept. Storing the
  // ID alone makes Microsoft available, with no secret set.
  auto set =
      call(*dispatcher, "set_ms_settings",
           Json{{"settings", Json{{"clientId", "00000000-0000-0000-0000-00000000000A"}, {"tenant", " "}}}});
  EXPECT_EQ(set.json, "null");
  EXPECT_EQ(call(*dispatcher, "get_ms_settings").json,
            R"({"clientId":"00000000-0000-0000-0000-00000000000A","tenant":"common"})");
  EXPECT_EQ(call(*dispatcher, "oauth_available").json, R"({"microsoft":true,"google":false,"zoho":false})");
}

TEST_F(AccountCommands, BrowserThatCannotOpen) {
  // With a client ID for Google the command gets as far as opening the browser, the step meant to
  // fail here.
  ASSERT_TRUE(db::set_setting(*index.conn(), "google_client_id", "gid"));
  struct NoBrowser : app_test::RecordingDesktop {
    util::Result<void> open_uri(const std::string&) override { return util::fail("no default handler"); }
  } none;
  // The fixture's dispatcher is tied to the recording desktop, so a second one is built over the
  // same state. It is declared after none and therefore destroyed before it.
  app::Dispatcher d(app::command_table(), state, none);
  auto r = call(d, "add_oauth_account", Json{{"provider", "google"}, {"label", ""}, {"hint", nullptr}});
  EXPECT_EQ(r.json, error_json("não foi possível abrir o navegador: no default handler"));
}

TEST_F(AccountCommands, LocalMailAccounts) {
  char tmpl[] = "/tmp/molvara-cmdhome-XXXXXX";
  std::string home = mkdtemp(tmpl);
  // Copied into a string because the pointer from getenv may no longer be valid after setenv.
  std::string saved_home = std::getenv("HOME") ? std::getenv("HOME") : "";
  setenv("HOME", home.c_str(), 1);
  // By the XDG convention this variable takes precedence over the .config folder in HOME, so it
  // could lead the search out of the empty home.
  unsetenv("XDG_CONFIG_HOME");
  auto r = call(*dispatcher, "local_mail_accounts");
  // HOME is process-wide, so it is put back right after the call, before the results are checked.
  setenv("HOME", saved_home.c_str(), 1);
  std::filesystem::remove_all(home);
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r.json, "[]");
}

}  // namespace
