#include "jobs/rules/scheduler.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <stdexcept>

#include "fixtures/dovecot.hpp"
#include "fixtures/refusing_port.hpp"
#include "rule_test_support.hpp"

namespace {

using rule_test::rule;
constexpr std::int64_t T = 1'800'000'000;
const std::string kManual = "Regra pronta para rever. Abra o Molvara → Automação.";

class SchedulerTest : public ::testing::Test {
 protected:
  void SetUp() override { rule_test::add_account(*db->lock(), "a", refusing.port()); }

  fixtures::RefusingPort refusing;

  // A due rule (next run at T - 1 unless told otherwise).
  db::Rule due(const std::string& id, const std::string& name, bool automatic, std::int64_t next = T - 1) {
    auto r = rule(name);
    r.id = id;
    r.auto_run = automatic;
    r.next_run = next;
    rule_test::store(*db->lock(), r);
    return r;
  }
  std::optional<std::string> last_result(const std::string& id) {
    return rule_test::stored(*db->lock(), id)->last_result;
  }

  std::shared_ptr<db::Locked> db = rule_test::memory_index();
  jobs::SchedulerShared shared{db, std::make_shared<std::atomic<bool>>(false),
                               std::make_shared<std::atomic<bool>>(false), "/tmp/molvara-no-backups"};
  rule_test::Recorder events;
  std::int64_t now = T;
  jobs::Scheduler scheduler{shared, events, [this] { return now; }};
};

// The run of an account whose server does not answer is recorded as failed: enough to see which
// rules ran, in which order, and what they left in their rows.
TEST_F(SchedulerTest, DueAutomaticRulesRunInNameOrderAndMoveOn) {
  due("2", "B semanal", true);
  due("1", "A semanal", true, T);
  due("3", "C futura", true, T + 1);
  scheduler.pass();
  auto lines = events.lines();
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_TRUE(lines[0].starts_with("notify|Molvara · A semanal|falhou: ")) << lines[0];
  EXPECT_EQ(lines[1], "emit|rules-changed|null");
  EXPECT_TRUE(lines[2].starts_with("notify|Molvara · B semanal|falhou: ")) << lines[2];
  EXPECT_EQ(rule_test::stored(*db->lock(), "1")->next_run, T + 604'800);
  EXPECT_FALSE(last_result("3"));
  EXPECT_FALSE(shared.busy->load());

  // Recorded, so not due again until its next run.
  scheduler.pass();
  EXPECT_EQ(events.lines().size(), 4u);
}

TEST_F(SchedulerTest, TakenSlotDefersTheRestOfThePass) {
  due("1", "A auto", true);
  due("2", "B manual", false);
  shared.busy->store(true);  // a scan the user started
  shared.cancel->store(true);
  scheduler.pass();
  EXPECT_TRUE(events.lines().empty());
  EXPECT_FALSE(last_result("1"));
  EXPECT_TRUE(shared.busy->load());
  EXPECT_TRUE(shared.cancel->load());  // the user's job keeps its flag

  shared.busy->store(false);
  scheduler.pass();
  auto lines = events.lines();
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_TRUE(lines[0].starts_with("notify|Molvara · A auto|falhou: "));
  EXPECT_EQ(lines[2], "notify|Molvara · B manual|" + kManual);
  EXPECT_TRUE(last_result("1"));
}

// The pass decides what is due when it starts, but a run can take long: a rule the user switched
// off, made manual or put off while an earlier rule of the pass ran is not run on that decision.
TEST_F(SchedulerTest, RuleChangedDuringAnEarlierRunOfThePassIsNotRun) {
  struct Case {
    const char* what;
    void (*change)(db::Rule&);
  };
  const Case cases[] = {
      {"disabled", [](db::Rule& r) { r.enabled = false; }},
      {"made manual", [](db::Rule& r) { r.auto_run = false; }},
      {"put off", [](db::Rule& r) { r.next_run = T + 86'400; }},
  };
  for (const auto& c : cases) {
    due("1", "A primeira", true);
    auto later = due("2", "B segunda", true);
    int reads = 0;
    jobs::Scheduler pass_of{shared, events, [&] {
                              // The second reading is the first run's own, while it runs.
                              if (++reads == 2) {
                                c.change(later);
                                rule_test::store(*db->lock(), later);
                              }
                              return now;
                            }};
    pass_of.pass();
    EXPECT_TRUE(last_result("1")) << c.what;
    EXPECT_FALSE(last_result("2")) << c.what;
    EXPECT_FALSE(shared.busy->load());
    ASSERT_TRUE(db::delete_rule(*db->lock(), "1"));
    ASSERT_TRUE(db::delete_rule(*db->lock(), "2"));
  }
}

TEST_F(SchedulerTest, ManualRuleIsAnnouncedOnceAndNeverRun) {
  due("1", "Manual", false);
  for (int i = 0; i < 3; ++i) {
    scheduler.pass();
    now += 300;
  }
  EXPECT_EQ(events.lines(),
            (std::vector<std::string>{"notify|Molvara · Manual|" + kManual, "emit|rules-changed|null"}));
  auto row = rule_test::stored(*db->lock(), "1");
  EXPECT_EQ(row->next_run, T - 1);
  EXPECT_FALSE(row->last_result);
}

TEST_F(SchedulerTest, DisabledRuleIsNeitherRunNorAnnounced) {
  for (bool automatic : {true, false}) {
    auto r = due(automatic ? "auto" : "manual", "Desligada", automatic, 0);
    r.enabled = false;
    rule_test::store(*db->lock(), r);
  }
  scheduler.pass();
  EXPECT_TRUE(events.lines().empty());
  EXPECT_FALSE(last_result("auto"));
}

// The loop waits a minute before its first pass and five minutes after each.
TEST_F(SchedulerTest, NothingHappensBeforeTheFirstMinute) {
  due("1", "Manual", false);
  struct Stop {};
  std::vector<std::pair<long, std::size_t>> sleeps;  // seconds, events seen when the sleep began
  auto sleep = [&](std::chrono::seconds s) {
    sleeps.emplace_back(s.count(), events.lines().size());
    if (sleeps.size() == 3) throw Stop{};
  };
  EXPECT_THROW(scheduler.loop(sleep), Stop);
  EXPECT_EQ(sleeps, (std::vector<std::pair<long, std::size_t>>{{60, 0}, {300, 2}, {300, 2}}));
}

TEST(SleepThrough, WaitsTheWholeTimeThroughSignals) {
  // SIGALRM that interrupts the sleep and does nothing else.
  struct sigaction act {};
  act.sa_handler = [](int) {};
  sigaction(SIGALRM, &act, nullptr);
  const auto start = std::chrono::steady_clock::now();
  std::thread signaller([self = pthread_self()] {
    for (int i = 0; i < 5; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      pthread_kill(self, SIGALRM);
    }
  });
  jobs::sleep_through(std::chrono::seconds(1));
  signaller.join();
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
}

}  // namespace
