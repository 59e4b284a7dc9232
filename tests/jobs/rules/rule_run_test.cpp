// Rule runs against a real Dovecot: what an archive and a strip rule leave on the server, on the
// disk and in the rule's row; a strip rule with nothing to do, an unknown kind, a cancelled run
// and a rule deleted while it runs.
#include "jobs/rules/rule_run.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>

#include "fault_run/mailbox_check.hpp"
#include "fault_run/test_mail.hpp"
#include "fixtures/dovecot_suite.hpp"
#include "jobs/rules/scheduler.hpp"
#include "jobs/scan/scan_account.hpp"
#include "jobs/scan_support.hpp"
#include "rule_test_support.hpp"

namespace {

namespace fs = std::filesystem;
constexpr const char* kPassword = "rule-pw";
constexpr std::int64_t kWeek = 604'800;

class RuleRunTest : public fixtures::DovecotSuite {
 protected:
  void SetUp() override {
    DovecotSuite::SetUp();
    for (int i = 1; i <= 2; ++i) {
      originals.push_back(fault_run::mail_with_attachment(i));
      server->deliver(user, "INBOX", originals.back(), {}, 1'700'000'000);
    }
    char tmpl[] = "/tmp/molvara-rule-XXXXXX";
    work = mkdtemp(tmpl);
    fs::create_directories(work / "dest");
  }
  void TearDown() override { fs::remove_all(work); }

  db::Rule stored_rule(const std::string& kind) {
    auto r = rule_test::rule("Limpeza " + kind, kind);
    r.id = "rule-" + kind;
    r.account_id = stored.account.id;
    r.params.older_than_days = 30;
    r.params.destination = (work / "dest").string();
    rule_test::store(*db().lock(), r);
    return r;
  }
  db::Locked& db() { return *stored.index.db; }
  util::Result<jobs::RunResult> run(const std::string& id) {
    return jobs::execute_rule(jobs::RuleRun{db(), (work / "backup").string(), cancel, events,
                                            [this] {
                                              if (on_clock) on_clock();
                                              return now;
                                            }},
                              id);
  }
  // The index holds exactly what the server holds: the rule's jobs read again what they changed.
  void expect_index_is_the_servers() {
    auto c =
        imap_src::connect_with(server->host(), server->port(), user, imap_src::ImapAuth::Password{kPassword});
    ASSERT_TRUE(c) << c.error().text();
    const auto on_server = scan_test::server_image(*c);
    std::move(*c).logout();
    EXPECT_EQ(scan_test::index_image(*stored.index.conn(), stored.account.id), on_server);
  }
  fault_run::Mailbox mailbox() {
    auto m = fault_run::look(stored.account, work);
    EXPECT_TRUE(m) << m.error().text();
    return m ? *m : fault_run::Mailbox{};
  }

  std::string user = new_user("rule", kPassword);
  scan_test::StoredAccount stored{server->host(), server->port(), user, kPassword};
  std::vector<std::string> originals;
  fs::path work;
  std::atomic<bool> cancel{false};
  rule_test::Recorder events;
  std::int64_t now = 1'900'000'000;
  std::function<void()> on_clock;
};

TEST_F(RuleRunTest, ArchiveRuleExportsMovesToTrashAndPurges) {
  auto r = stored_rule("archive");
  r.params.mode = "export_and_trash";
  r.params.purge = true;
  rule_test::store(*db().lock(), r);
  auto result = run(r.id);
  ASSERT_TRUE(result) << result.error().text();
  EXPECT_EQ(result->ok, 2u);
  EXPECT_EQ(result->in_trash, 0);
  EXPECT_GT(result->freed, 0);

  auto m = mailbox();
  EXPECT_TRUE(m.server.empty()) << m.server.size() << " messages still on the server";
  EXPECT_TRUE(fault_run::lost(originals, m).empty());
  auto row = rule_test::stored(*db().lock(), r.id);
  EXPECT_EQ(row->last_result, "2 e-mails · 0 MB libertados");
  EXPECT_EQ(row->next_run, now + kWeek);
  EXPECT_TRUE(row->last_run);
  EXPECT_EQ(events.lines(),
            (std::vector<std::string>{"notify|Molvara · Limpeza archive|2 e-mails · 0 MB libertados",
                                      "emit|rules-changed|null"}));
  expect_index_is_the_servers();
}

// A message the purge refuses to delete (its local copy went) is a failure of the run, counted in
// its summary, even though the rule's own mail was purged.
TEST_F(RuleRunTest, PurgeRefusalCountsAsAFailureOfTheRun) {
  auto r = stored_rule("archive");
  r.params.mode = "export_and_trash";
  rule_test::store(*db().lock(), r);
  ASSERT_TRUE(run(r.id));  // both messages in the Trash, with their copies
  auto paths = db::query<std::string>(*db().lock(), "SELECT backup_path FROM trashed ORDER BY id",
                                      [](db::RowReader& row) { return row.text(0); });
  ASSERT_TRUE(paths && paths->size() == 2u);
  fs::remove(paths->front());
  server->deliver(user, "INBOX", fault_run::mail_with_attachment(3), {}, 1'700'000'000);

  r.params.purge = true;
  rule_test::store(*db().lock(), r);
  auto result = run(r.id);
  ASSERT_TRUE(result) << result.error().text();
  EXPECT_EQ(result->ok, 1u);
  EXPECT_EQ(result->failed, 1u);
  EXPECT_EQ(result->errors.size(), 1u);
  auto row = rule_test::stored(*db().lock(), r.id);
  EXPECT_TRUE(row->last_result->ends_with(" · 1 falhas")) << *row->last_result;
  auto m = mailbox();
  ASSERT_EQ(m.server.size(), 1u);  // the one without its copy stays in the Trash
}

TEST_F(RuleRunTest, StripRuleKeepsBackupsAndStripsOnTheServer) {
  auto r = stored_rule("strip");
  r.params.min_size = 100;
  r.params.purge = true;
  rule_test::store(*db().lock(), r);
  auto result = run(r.id);
  ASSERT_TRUE(result) << result.error().text();
  EXPECT_EQ(result->ok, 2u) << (result->errors.empty() ? "" : result->errors.front());
  EXPECT_EQ(result->failed, 0u);

  auto m = mailbox();
  EXPECT_TRUE(fault_run::lost(originals, m).empty());
  EXPECT_TRUE(fault_run::unfinished(originals, m, false).empty());
  std::size_t stripped = 0;
  for (const auto& s : m.server) stripped += s.bytes.find("X-Molvara-Stripped") != std::string::npos;
  EXPECT_EQ(stripped, 2u);
  EXPECT_FALSE(rule_test::stored(*db().lock(), r.id)->last_result->starts_with("falhou"));
  expect_index_is_the_servers();
}

TEST_F(RuleRunTest, StripRuleWithoutCandidatesNeedsNoDestination) {
  auto r = stored_rule("strip");
  r.params.min_size = 1'000'000'000;
  r.params.destination.reset();
  r.params.purge = true;
  rule_test::store(*db().lock(), r);
  auto result = run(r.id);
  ASSERT_TRUE(result) << result.error().text();
  EXPECT_EQ(jobs::to_json(*result), jobs::to_json(jobs::RunResult{}));
  EXPECT_EQ(rule_test::stored(*db().lock(), r.id)->last_result, "0 e-mails · 0 MB libertados");
  EXPECT_EQ(mailbox().server.size(), 2u);
}

// Rules stored by an older build or by hand can lack what they need: each is recorded as failed,
// after the scan, and falls due again one interval later.
TEST_F(RuleRunTest, RuleThatCannotRunIsRecordedAsFailedAndMovesOn) {
  struct Case {
    std::string kind;
    std::optional<std::string> mode, destination;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"compress", std::nullopt, std::nullopt, "tipo de regra desconhecido: compress"},
      {"archive", std::nullopt, std::nullopt, "a regra não tem pasta de destino para o arquivo"},
      {"archive", "export_only", "", "a regra não tem pasta de destino para o arquivo"},
      {"archive", "zip", "/arquivo", "modo de arquivo desconhecido: zip"},
      {"strip", std::nullopt, "", "a regra não tem pasta para guardar os anexos"},
  };
  for (const auto& c : cases) {
    auto r = stored_rule(c.kind);
    r.params.mode = c.mode;
    r.params.destination = c.destination;
    r.params.min_size = 100;
    rule_test::store(*db().lock(), r);
    auto result = run(r.id);
    ASSERT_FALSE(result) << c.error;
    EXPECT_EQ(result.error().text(), c.error);
    auto row = rule_test::stored(*db().lock(), r.id);
    EXPECT_EQ(row->last_result, "falhou: " + c.error);
    EXPECT_EQ(row->next_run, now + kWeek);
    EXPECT_EQ(events.lines().back(), "emit|rules-changed|null");
    EXPECT_TRUE(fault_run::lost(originals, mailbox()).empty());
  }
  EXPECT_EQ(events.lines().front(),
            "notify|Molvara · Limpeza compress|falhou: tipo de regra desconhecido: compress");
  EXPECT_EQ(mailbox().server.size(), 2u);  // nothing was touched
}

// An age limit is a number of days the clock counts back: one too large for it takes nothing (its
// seconds must not wrap round into a cutoff in the future, which would take every message), and
// one below the minimum, stored by hand, is refused rather than taking recent mail.
TEST_F(RuleRunTest, AgeLimitOutsideTheClockTakesNoMail) {
  struct Case {
    std::int64_t days;
    std::string summary;
  };
  const std::vector<Case> cases = {
      {213'503'982'334'601, "0 e-mails · 0 MB libertados"},  // its seconds wrap to -25 216
      {std::numeric_limits<std::int64_t>::max(), "0 e-mails · 0 MB libertados"},
      {-1, "falhou: por segurança, a regra só pode apanhar e-mails com mais de 30 dias"},
  };
  for (const auto& c : cases) {
    auto r = stored_rule("archive");
    r.params.mode = "server_folder";
    r.params.older_than_days = c.days;
    rule_test::store(*db().lock(), r);
    (void)run(r.id);
    EXPECT_EQ(rule_test::stored(*db().lock(), r.id)->last_result, c.summary) << c.days;
    auto m = mailbox();
    ASSERT_EQ(m.server.size(), 2u);
    for (const auto& s : m.server) EXPECT_EQ(s.where, "INBOX") << c.days;
  }
}

TEST_F(RuleRunTest, MissingRuleRecordsNothing) {
  auto result = run("no-such-rule");
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().text(), "regra não encontrada");
  EXPECT_TRUE(events.lines().empty());
}

// A stop the user asked for is recorded as such, not as a success.
TEST_F(RuleRunTest, CancelledRunSaysSo) {
  auto r = stored_rule("archive");
  r.params.mode = "export_and_trash";
  rule_test::store(*db().lock(), r);
  ASSERT_TRUE(jobs::scan_account(db(), stored.account, cancel, events));  // the mail is indexed
  cancel = true;
  auto result = run(r.id);
  ASSERT_FALSE(result);
  EXPECT_TRUE(result.error().text().ends_with(" · cancelada")) << result.error().text();
  auto row = rule_test::stored(*db().lock(), r.id);
  EXPECT_EQ(row->last_result, result.error().text());
  EXPECT_EQ(row->next_run, now + kWeek);
  EXPECT_TRUE(fault_run::lost(originals, mailbox()).empty());
}

TEST_F(RuleRunTest, RuleDeletedWhileItRunsStillNotifies) {
  auto r = stored_rule("archive");
  r.params.destination.reset();  // server_folder needs none
  rule_test::store(*db().lock(), r);
  on_clock = [&] {
    auto index = db().lock();
    ASSERT_TRUE(db::delete_rule(*index, r.id));
  };
  auto result = run(r.id);
  ASSERT_TRUE(result) << result.error().text();
  EXPECT_EQ(result->ok, 2u);
  EXPECT_FALSE(rule_test::stored(*db().lock(), r.id));
  EXPECT_EQ(events.lines().size(), 2u);
}

// The scheduler's pass runs a due automatic rule itself, with the slot claimed for the run.
TEST_F(RuleRunTest, SchedulerRunsTheDueRuleAgainstTheServer) {
  auto r = stored_rule("archive");
  r.auto_run = true;
  r.next_run = now - 1;
  r.params.destination.reset();  // server_folder
  rule_test::store(*db().lock(), r);
  auto busy = std::make_shared<std::atomic<bool>>(false);
  bool held_during_run = false;
  on_clock = [&] { held_during_run = held_during_run || busy->load(); };
  jobs::Scheduler scheduler(
      {stored.index.db, busy, std::make_shared<std::atomic<bool>>(false), (work / "backup").string()}, events,
      [this] {
        if (on_clock) on_clock();
        return now;
      });
  scheduler.pass();
  EXPECT_TRUE(held_during_run);
  EXPECT_FALSE(busy->load());
  auto row = rule_test::stored(*db().lock(), r.id);
  EXPECT_EQ(row->last_result, "2 e-mails · 0 MB libertados");
  EXPECT_EQ(row->next_run, now + kWeek);
  auto m = mailbox();
  for (const auto& s : m.server) EXPECT_TRUE(s.where.starts_with("Arquivo Molvara")) << s.where;
  EXPECT_TRUE(fault_run::lost(originals, m).empty());
}

}  // namespace
