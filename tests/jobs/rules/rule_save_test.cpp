/*
 * Checks how a rule is validated and stored, and how the outcome of a run is put into words. The
 * first tests call the check and the interval lookup directly, with no database. The SaveRule
 * tests then pass a fixed time to save_rule and read back both the rule's row and the operations
 * log, since a save can touch the two. What happens there depends on the id: an empty one creates
 * a rule with a due time and a log entry, any other is written as sent. The last tests compare
 * summary texts built from hand-made counts.
 */
#include "jobs/rules/rule_save.hpp"

#include <gtest/gtest.h>

#include <regex>

#include "db/ops_log.hpp"
#include "jobs/rules/rule_summary.hpp"
#include "rule_test_support.hpp"

namespace {

using rule_test::rule;

constexpr std::int64_t T = 1'700'000'000;

// Flattens each log entry to "action|account|detail", with "-" for an entry without an account, so
// that a whole log compares as one list. The entries come newest first.
std::vector<std::string> log_rows(db::Connection& conn) {
  auto rows = db::recent_log(conn);
  EXPECT_TRUE(rows) << rows.error().text();
  std::vector<std::string> out;
  for (const auto& e : *rows) out.push_back(e.action + "|" + e.account_id.value_or("-") + "|" + e.detail);
  return out;
}

// Rows that break two rules at once fix the order of the checks: name, then age, then what the
// kind needs. For an archive the mode is judged before its destination, and a missing destination
// is reported before a relative one.
TEST(RuleChecks, FirstFailingCheckAnswersInOrder) {
  struct Case {
    const char* what;
    std::string name;
    std::int64_t days;
    std::string kind;
    std::optional<std::string> mode, destination;
    const char* error;  // nullptr: accepted
  };
  const char* kName = "dê um nome à regra";
  const char* kAge = "por segurança, a regra só pode apanhar e-mails com mais de 30 dias";
  const char* kStrip = "escolha a pasta onde guardar os anexos";
  const char* kArchive = "escolha a pasta do arquivo";
  const char* kRelative = "o destino tem de ser um caminho absoluto";
  const char* kMode = "modo de arquivo desconhecido: zip";
  // The age limit is inclusive: 29 days is refused and 30 accepted. The blank name ends in a
  // no-break space, which is not ASCII, so a test for ASCII blanks alone would let it through.
  const std::vector<Case> cases = {
      {"blank name before a short age", " \t\u00a0", 10, "strip", std::nullopt, std::nullopt, kName},
      {"spaces around words", "  Limpar  ", 30, "strip", std::nullopt, "/tmp/a", nullptr},
      {"29 days", "r", 29, "strip", std::nullopt, "/tmp/a", kAge},
      {"30 days", "r", 30, "strip", std::nullopt, "/tmp/a", nullptr},
      {"strip, no destination", "r", 400, "strip", std::nullopt, std::nullopt, kStrip},
      {"strip, empty destination", "r", 400, "strip", std::nullopt, "", kStrip},
      {"strip, relative destination", "r", 400, "strip", std::nullopt, "Anexos", kRelative},
      {"server folder needs none", "r", 400, "archive", "server_folder", std::nullopt, nullptr},
      {"null mode, no destination", "r", 400, "archive", std::nullopt, std::nullopt, kArchive},
      {"export only, empty destination", "r", 400, "archive", "export_only", "", kArchive},
      {"export only, relative destination", "r", 400, "archive", "export_only", "x/y", kRelative},
      {"unknown mode before its destination", "r", 400, "archive", "zip", std::nullopt, kMode},
      {"unknown mode with a destination", "r", 400, "archive", "zip", "/tmp/arq", kMode},
      {"mode in another case", "r", 400, "archive", "Export_only", "/tmp/arq",
       "modo de arquivo desconhecido: Export_only"},
      {"short age before an unknown mode", "r", 29, "archive", "zip", "/tmp/arq", kAge},
      {"strip reads no mode", "r", 400, "strip", "zip", "/tmp/a", nullptr},
      {"export and trash, absolute", "r", 400, "archive", "export_and_trash", "/tmp/arq", nullptr},
      {"another kind is stored unchecked", "r", 400, "compress", std::nullopt, std::nullopt, nullptr},
  };
  for (const auto& c : cases) {
    auto r = rule(c.name, c.kind);
    r.params.older_than_days = c.days;
    r.params.mode = c.mode;
    r.params.destination = c.destination;
    auto checked = jobs::check_rule(r);
    // An accepted rule has no error to read, so a case that should have failed compares as the
    // text "accepted" and shows up as a plain mismatch.
    if (c.error)
      EXPECT_EQ(checked ? std::string("accepted") : checked.error().text(), c.error) << c.what;
    else
      EXPECT_TRUE(checked) << c.what << ": " << checked.error().text();
  }
}

TEST(RuleChecks, IntervalsBySchedule) {
  // Names are matched exactly: "Daily" and the empty text fall back to the monthly interval
  // instead of failing.
  const std::vector<std::pair<std::string, std::int64_t>> cases = {
      {"daily", 86'400}, {"weekly", 604'800}, {"monthly", 2'592'000}, {"Daily", 2'592'000}, {"", 2'592'000}};
  for (const auto& [schedule, interval] : cases)
    EXPECT_EQ(jobs::rule_interval(schedule), interval) << schedule;
}

class SaveRule : public ::testing::Test {
 protected:
  // rule() assigns its rules to account "a"; the foreign key would refuse them without this row.
  void SetUp() override { rule_test::add_account(*db->lock(), "a"); }
  std::shared_ptr<db::Locked> db = rule_test::memory_index();
};

TEST_F(SaveRule, NewRuleGetsAnIdItsFirstDueTimeAndOneLogRow) {
  for (const auto& [schedule, interval] :
       std::vector<std::pair<std::string, std::int64_t>>{{"monthly", 2'592'000}, {"daily", 86'400}}) {
    auto r = rule(" Arquivo " + schedule);
    r.schedule = schedule;
    auto saved = jobs::save_rule(*db, r, T);
    ASSERT_TRUE(saved) << saved.error().text();
    // The pattern is a random (version 4) UUID: the third group starts with 4 and the fourth with
    // 8, 9, a or b.
    EXPECT_TRUE(std::regex_match(
        saved->id, std::regex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")))
        << saved->id;
    EXPECT_EQ(saved->next_run, T + interval);
    auto row = rule_test::stored(*db->lock(), saved->id);
    ASSERT_TRUE(row);
    // The leading space survives: blanks count only when deciding whether a name is empty, and the
    // name is stored as typed.
    EXPECT_EQ(row->name, " Arquivo " + schedule);
    EXPECT_EQ(row->next_run, T + interval);
  }
  // The monthly rule was saved first but is listed second, because the log reads newest first.
  EXPECT_EQ(log_rows(*db->lock()),
            (std::vector<std::string>{"regra-criada|a| Arquivo daily", "regra-criada|a| Arquivo monthly"}));
}

TEST_F(SaveRule, ExistingRuleKeepsItsNextRunAndWhatTheRunRecorded) {
  auto first = jobs::save_rule(*db, rule("r"), T);
  ASSERT_TRUE(first);
  ASSERT_TRUE(db::record_rule_run(*db->lock(), first->id, "3 e-mails · 2 MB libertados", T + 50));
  auto changed = *first;
  changed.schedule = "daily";
  // The caller's due time wins even though the schedule changes too; recomputing it would give T +
  // 100 + 86'400.
  changed.next_run = T + 7;
  // These two fields belong to the run. A client that sends back an old or altered copy must not
  // overwrite what record_rule_run stored.
  changed.last_run = 1;
  changed.last_result = "forjado";
  ASSERT_TRUE(jobs::save_rule(*db, changed, T + 100));
  auto row = rule_test::stored(*db->lock(), first->id);
  ASSERT_TRUE(row);
  EXPECT_EQ(row->schedule, "daily");
  EXPECT_EQ(row->next_run, T + 7);
  EXPECT_EQ(row->last_result, "3 e-mails · 2 MB libertados");
  EXPECT_NE(row->last_run, 1);
  // The single row comes from the first save; changing a rule adds none.
  EXPECT_EQ(log_rows(*db->lock()).size(), 1u);
}

TEST_F(SaveRule, UnknownIdIsInsertedAsSentWithoutLogRow) {
  auto r = rule("r");
  // A non-empty id means the rule is not new, even if its row is gone: the 42 is kept instead of T
  // plus the interval, and no creation is logged.
  r.id = "gone-meanwhile";
  r.next_run = 42;
  auto saved = jobs::save_rule(*db, r, T);
  ASSERT_TRUE(saved);
  EXPECT_EQ(rule_test::stored(*db->lock(), "gone-meanwhile")->next_run, 42);
  EXPECT_TRUE(log_rows(*db->lock()).empty());
}

// The rule and its log row are one write: neither stays without the other.
TEST_F(SaveRule, FailedWriteLeavesNeitherRuleNorLogRow) {
  auto orphan = rule("sem conta");
  // Here the rule's own insert fails. The trigger below covers the other half, where the log
  // insert fails and the rule must go with it.
  orphan.account_id = "no-such-account";
  auto refused = jobs::save_rule(*db, orphan, T);
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().text().find("FOREIGN KEY"), std::string::npos) << refused.error().text();

  ASSERT_TRUE(db->lock()->exec(
      "CREATE TRIGGER no_log BEFORE INSERT ON ops_log BEGIN SELECT RAISE(ABORT,'disco cheio'); END"));
  auto unlogged = jobs::save_rule(*db, rule("sem registo"), T);
  ASSERT_FALSE(unlogged);
  EXPECT_NE(unlogged.error().text().find("disco cheio"), std::string::npos) << unlogged.error().text();

  EXPECT_TRUE(db::list_rules(*db->lock())->empty());
  EXPECT_TRUE(log_rows(*db->lock()).empty());
}

TEST_F(SaveRule, RefusedRuleStoresNothing) {
  auto r = rule("   ");
  auto refused = jobs::save_rule(*db, r, T);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().text(), "dê um nome à regra");
  EXPECT_TRUE(db::list_rules(*db->lock())->empty());
  EXPECT_TRUE(log_rows(*db->lock()).empty());
}

TEST_F(SaveRule, DeleteTakesOnlyThatRule) {
  auto keep = jobs::save_rule(*db, rule("fica"), T);
  auto drop = jobs::save_rule(*db, rule("sai"), T);
  ASSERT_TRUE(keep && drop);
  ASSERT_TRUE(db::delete_rule(*db->lock(), drop->id));
  // Deleting an id that is not there succeeds and leaves the other rule alone.
  ASSERT_TRUE(db::delete_rule(*db->lock(), "no-such-rule"));
  auto all = db::list_rules(*db->lock());
  ASSERT_EQ(all->size(), 1u);
  EXPECT_EQ(all->front().id, keep->id);
}

jobs::RunResult counts(std::uint64_t ok, std::uint64_t failed, std::int64_t freed, std::int64_t in_trash) {
  jobs::RunResult r;
  r.ok = ok;
  r.failed = failed;
  r.freed = freed;
  r.in_trash = in_trash;
  return r;
}

TEST(RuleSummary, Texts) {
  struct Case {
    jobs::RunResult r;
    bool cancelled;
    const char* text;
  };
  // The Trash and failure parts appear only when their count is not zero, while messages and freed
  // space are shown even at zero. The cancelled mark comes last.
  const std::vector<Case> cases = {
      {counts(12, 0, 35'400'000, 0), false, "12 e-mails · 35 MB libertados"},
      {counts(3, 1, 1'250'000'000, 400'000'000), false,
       "3 e-mails · 1.2 GB libertados · 400 MB no Lixo · 1 falhas"},
      {counts(0, 0, 0, 0), false, "0 e-mails · 0 MB libertados"},
      {counts(0, 0, 0, 0), true, "0 e-mails · 0 MB libertados · cancelada"},
      {counts(2, 2, 1'500'000, 0), true, "2 e-mails · 2 MB libertados · 2 falhas · cancelada"},
  };
  for (const auto& c : cases) EXPECT_EQ(jobs::rule_summary(c.r, c.cancelled), c.text);
  EXPECT_EQ(jobs::failed_summary(util::Error("conta não encontrada")), "falhou: conta não encontrada");
  // Context added to an error is put in front of its text, so the outer step reads first.
  EXPECT_EQ(jobs::failed_summary(util::Error("x").context("sessão")), "falhou: sessão: x");
}

TEST(RuleSummary, SizeTexts) {
  // Units are decimal and chosen from the raw byte count, before rounding: 999'999'999 is below
  // 1'000'000'000, so it stays in MB and rounds up to "1000 MB". Exact halves go to the even
  // digit: 0.5 gives 0, 1.5 and 2.5 both give 2, and 1.25 GB gives 1.2.
  const std::vector<std::pair<std::int64_t, std::string>> cases = {
      {999'999'999, "1000 MB"}, {1'000'000'000, "1.0 GB"}, {500'000, "0 MB"}, {1'500'000, "2 MB"},
      {2'500'000, "2 MB"},      {1'250'000'000, "1.2 GB"}, {0, "0 MB"},       {12'345'678'901, "12.3 GB"}};
  for (const auto& [bytes, text] : cases) EXPECT_EQ(jobs::rule_size_text(bytes), text) << bytes;
}

}  // namespace
