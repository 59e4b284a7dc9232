/*
 * Runs adding, testing and removing password accounts against local IMAP servers, then checks what
 * is left in the accounts table, the ops_log table and the keyring. One fixture talks to a Dovecot
 * shared by its suite; a second, derived from it, adds a scripted server for a Gmail kind, a
 * missing quota and a refused listing. Database failures are forced with SQLite triggers, whose
 * text must come back as the error of the operation. Each test has its own index, and the ids of
 * added accounts are queued for removal from the keyring.
 */
#include "accounts/account_ops.hpp"

#include <gtest/gtest.h>

#include "accounts_test_support.hpp"
#include "fixtures/fake_imap.hpp"
#include "fixtures/refusing_port.hpp"

namespace {

using accounts::NewAccount;

class PasswordAccounts : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    fixtures::Dovecot::Options o;
    // The spaces around bob's password are part of it: a login succeeds only if the password is
    // passed on untrimmed.
    o.users = {{"alice", "alice-pw", ""}, {"bob", " spaced pw ", ""}};
    server = new fixtures::Dovecot(o);
  }
  static void TearDownTestSuite() {
    delete server;
    server = nullptr;
  }
  NewAccount input(const std::string& label = "Trabalho") {
    // Host and user name carry spaces, so every account added from this input also depends on
    // their being trimmed.
    return {label, " " + server->host() + " ", server->port(), " alice ", "alice-pw"};
  }
  db::Account add(const NewAccount& in) {
    auto a = accounts::add_account(*index.db, in);
    EXPECT_TRUE(a) << a.error().text();
    // Queued as soon as the id is known, so the secret is removed however the test ends.
    keyring.keys.push_back(a->id);
    return *a;
  }

  static fixtures::Dovecot* server;
  accounts_test::TempIndex index;
  accounts_test::KeyringCleanup keyring;
};
fixtures::Dovecot* PasswordAccounts::server = nullptr;

TEST_F(PasswordAccounts, AddStoresTheRowTheLogRowAndTheSecret) {
  auto in = input("  ");
  in.username = " bob ";
  in.password = " spaced pw ";
  auto a = add(in);
  EXPECT_EQ(a.id.size(), 36u);
  // Offset 14 is the first digit of the third group (8 + 1 + 4 + 1), where a UUID holds its
  // version.
  EXPECT_EQ(a.id[14], '4');
  EXPECT_EQ(a.label, "bob");  // a blank label falls back to the trimmed user name
  EXPECT_EQ(a.host, "127.0.0.1");
  EXPECT_EQ(a.username, "bob");
  EXPECT_EQ(a.kind, "imap");
  EXPECT_NEAR(static_cast<double>(a.created_at), static_cast<double>(std::time(nullptr)), 5);
  // Unlike the label and user name, the password keeps its outer spaces.
  EXPECT_EQ(keyring::load_secret(a.id).value(), " spaced pw ");
  auto listed = db::list_accounts(*index.conn()).value();
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(db::to_json(listed[0]).dump(), db::to_json(a).dump());
  EXPECT_EQ(index.log_rows(), (std::vector<std::string>{"conta-adicionada|" + a.id + "|bob (bob)"}));
  // Searches the raw bytes of the index and its journals, so a password written to any column
  // would be found.
  EXPECT_FALSE(index.folder_holds("spaced pw"));
}

// Each case makes adding fail at a different stage and then expects no account row, no log row and
// no keyring item. The triggers call note before they raise, which hands the test the id of an
// account that never got a row; without it the keyring item could not be looked up.
TEST_F(PasswordAccounts, AddFailures) {
  fixtures::RefusingPort unreachable;
  struct Case {
    const char* name;
    std::string setup_sql;
    NewAccount input;
    std::string error_start;
  } cases[] = {
      {"wrong password", "", {"x", server->host(), server->port(), "alice", "wrong"}, ""},
      {"server unreachable", "", {"x", server->host(), unreachable.port(), "alice", "alice-pw"}, ""},
      {"row cannot be inserted",
       "CREATE TRIGGER t BEFORE INSERT ON accounts BEGIN SELECT note(NEW.id); SELECT RAISE(FAIL, 'accounts "
       "full'); "
       "END;",
       input(), "accounts full"},
      // The row and its log row go together: a failed log row leaves nothing behind.
      {"log row cannot be written",
       "CREATE TRIGGER t BEFORE INSERT ON ops_log BEGIN SELECT note(NEW.account_id); SELECT RAISE(FAIL, 'log "
       "full'); "
       "END;",
       input(), "log full"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The trigger and the ids of the case before must not carry over into this one.
    index.exec("DROP TRIGGER IF EXISTS t;");
    if (!c.setup_sql.empty()) index.exec(c.setup_sql);
    index.noted.clear();
    auto r = accounts::add_account(*index.db, c.input);
    ASSERT_FALSE(r);
    // An empty error_start asks only for a failure, without fixing its text.
    if (!c.error_start.empty()) {
      EXPECT_EQ(r.error().text(), c.error_start);
    }
    EXPECT_EQ(index.count("SELECT count(*) FROM accounts"), 0);
    EXPECT_EQ(index.count("SELECT count(*) FROM ops_log"), 0);
    // The keyring item written before the row is gone again.
    for (const auto& id : index.noted) {
      keyring.keys.push_back(id);
      EXPECT_FALSE(keyring::load_secret(id)) << id;
    }
    if (!c.setup_sql.empty()) {
      // One noted id proves that the trigger fired; with none, the keyring loop above would pass
      // without checking anything.
      EXPECT_EQ(index.noted.size(), 1u);
    }
  }
  index.exec("DROP TRIGGER IF EXISTS t;");
  add(input());  // a retry makes exactly one account
  EXPECT_EQ(index.count("SELECT count(*) FROM accounts"), 1);
}

TEST_F(PasswordAccounts, TestReportsFoldersQuotaAndCapabilities) {
  auto a = add(input());
  auto report = accounts::test_account(*index.db, a.id);
  ASSERT_TRUE(report) << report.error().text();
  // INBOX and the five special-use folders; 10 GiB of quota.
  EXPECT_EQ(*report, "6 pastas · cota 0.0 de 11 GB · UIDPLUS sim · MOVE sim");
  auto stored = db::get_account(*index.conn(), a.id).value();
  // The quota is stored in bytes, 10 × 1024³ = 10737418240. The report counts in units of 10⁹
  // bytes, so the same limit is 10.7 there and reads as 11 GB.
  EXPECT_EQ(stored.quota_limit, 10737418240);
  EXPECT_EQ(stored.quota_used, 0);

  auto missing = accounts::test_account(*index.db, "no-such-id");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().text(), "conta não encontrada");

  // The account row stays, so the next failure comes from the missing secret and not from an
  // unknown id.
  keyring::delete_secret(a.id);
  auto no_secret = accounts::test_account(*index.db, a.id);
  ASSERT_FALSE(no_secret);
  EXPECT_TRUE(no_secret.error().text().starts_with("senha não encontrada no cofre do sistema ("));
}

TEST(TestReport, Texts) {
  // The used amount has one decimal and the limit none: 2345678901 gives 2.3 and 16106127360 gives
  // 16. The two flags differ here and are swapped in the next case, so mixing up UIDPLUS and MOVE
  // would show.
  EXPECT_EQ(accounts::test_report(14, std::pair<std::uint64_t, std::uint64_t>{2345678901, 16106127360}, true,
                                  false),
            "14 pastas · cota 2.3 de 16 GB · UIDPLUS sim · MOVE não");
  EXPECT_EQ(accounts::test_report(1, std::pair<std::uint64_t, std::uint64_t>{0, 1000000000}, false, true),
            "1 pastas · cota 0.0 de 1 GB · UIDPLUS não · MOVE sim");
  EXPECT_EQ(accounts::test_report(0, std::nullopt, false, false),
            "0 pastas · cota não informada · UIDPLUS não · MOVE não");
}

TEST_F(PasswordAccounts, Remove) {
  auto a = add(input("Casa"));
  auto b = add(input("Outra"));
  auto r = accounts::remove_account(*index.db, a.id);
  ASSERT_TRUE(r) << r.error().text();
  EXPECT_FALSE(db::get_account(*index.conn(), a.id));
  EXPECT_FALSE(keyring::load_secret(a.id));
  auto rows = index.log_rows();
  // Two additions and one removal.
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0], "conta-adicionada|" + a.id + "|Casa (alice)");  // earlier rows stay
  // The dash is how log_rows shows a null account id: the removal row does not refer to the
  // account, and its detail carries the label instead.
  EXPECT_EQ(rows[2], "conta-removida|-|Casa (só do Molvara; o servidor não muda)");

  auto again = accounts::remove_account(*index.db, a.id);
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().text(), "conta não encontrada");

  // A failed log row keeps the account and its secret as they were.
  index.exec("CREATE TRIGGER t BEFORE INSERT ON ops_log BEGIN SELECT RAISE(FAIL, 'log full'); END;");
  // Row and secret must survive together, since an account left without its secret could no longer
  // log in.
  auto failed = accounts::remove_account(*index.db, b.id);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().text(), "log full");
  EXPECT_TRUE(db::get_account(*index.conn(), b.id));
  EXPECT_EQ(keyring::load_secret(b.id).value(), "alice-pw");
  index.exec("DROP TRIGGER t;");

  // A secret already gone from the keyring does not stop the removal.
  keyring::delete_secret(b.id);
  ASSERT_TRUE(accounts::remove_account(*index.db, b.id));
  EXPECT_EQ(index.count("SELECT count(*) FROM accounts"), 0);
}

}  // namespace

namespace {

class ScriptedServerAccounts : public PasswordAccounts {
 protected:
  // The inherited SetUpTestSuite runs for this suite too, before the first fixture is constructed,
  // so server is already set here.
  ScriptedServerAccounts() : fake(server->ca()) { fake.passwords = {{"user", "pw"}}; }
  fixtures::FakeImap fake;
};

TEST_F(ScriptedServerAccounts, GmailServerGivesKindGmail) {
  fake.gmail();
  auto a = add({"", "127.0.0.1", fake.port(), "user", "pw"});
  EXPECT_EQ(a.kind, "gmail");
}

TEST_F(ScriptedServerAccounts, TestWithoutQuotaKeepsTheStoredOne) {
  auto a = add({"", "127.0.0.1", fake.port(), "user", "pw"});
  // Recognisable values, stored first, show whether a report without quota overwrites them with
  // zero or null.
  ASSERT_TRUE(db::set_quota(*index.conn(), a.id, 5, 50));
  auto report = accounts::test_account(*index.db, a.id);
  ASSERT_TRUE(report) << report.error().text();
  EXPECT_TRUE(report->find("· cota não informada · UIDPLUS sim · MOVE sim") != std::string::npos) << *report;
  auto stored = db::get_account(*index.conn(), a.id).value();
  EXPECT_EQ(stored.quota_used, 5);
  EXPECT_EQ(stored.quota_limit, 50);
}

TEST_F(ScriptedServerAccounts, TestFailures) {
  auto a = add({"", "127.0.0.1", fake.port(), "user", "pw"});
  // Set after the account is added, so the fault meets the LIST of test_account. The server's own
  // words must appear in the error.
  fake.fault({"LIST", fixtures::FakeFault::Action::Reply, 1, 0, "TAG NO [UNAVAILABLE] listing off\r\n"});
  auto listing = accounts::test_account(*index.db, a.id);
  ASSERT_FALSE(listing);
  EXPECT_NE(listing.error().text().find("listing off"), std::string::npos) << listing.error().text();

  // A quota that cannot be stored: the test against Dovecot, whose quota is known.
  auto d = add(input());
  // Created after both accounts exist; from here on updates of the accounts table fail, which
  // stops the storing of the quota.
  index.exec("CREATE TRIGGER q BEFORE UPDATE ON accounts BEGIN SELECT RAISE(FAIL, 'read only'); END;");
  auto quota = accounts::test_account(*index.db, d.id);
  ASSERT_FALSE(quota);
  EXPECT_EQ(quota.error().text(), "read only");
}

}  // namespace
