// The rule commands as the interface calls them: JSON in, JSON out, through the dispatcher with
// the real command table (argument checks, confirmation and the single-job slot).
#include <gtest/gtest.h>

#include "app/app_test_support.hpp"
#include "app/command_table.hpp"
#include "rule_test_support.hpp"

namespace {

using app_test::call;
using app_test::error_json;
using util::Json;

// Drives the four rule commands end to end for one fixture per test. Each test starts from a fresh
// in-memory index holding account "a", sends JSON through the dispatcher and compares the reply
// text. Side effects are then read from the busy flag in the shared state and from the calls the
// desktop recorded. The dispatcher is built last, in the constructor body, because it is given
// both the state and the desktop.
class RuleCommands : public ::testing::Test {
 protected:
  RuleCommands() {
    state.db = rule_test::memory_index();
    // A rule refers to its account by foreign key, so saving new_rule() would fail without this
    // row.
    rule_test::add_account(*state.db->lock(), "a");
    dispatcher = std::make_unique<app::Dispatcher>(app::command_table(), state, desktop);
  }
  static Json new_rule() {
    // The empty id asks for a new rule. A null destination passes because the mode is
    // server_folder, which needs none.
    return Json{{"id", ""},
                {"name", "Arquivo anual"},
                {"accountId", "a"},
                {"kind", "archive"},
                {"params",
                 {{"olderThanDays", 365},
                  {"minSize", nullptr},
                  {"folders", Json::array()},
                  {"mode", "server_folder"},
                  {"destination", nullptr},
                  {"purge", false}}},
                {"schedule", "monthly"},
                {"auto", true},
                {"enabled", true},
                {"nextRun", 0}};
  }

  app::AppState state;
  app_test::RecordingDesktop desktop;
  std::unique_ptr<app::Dispatcher> dispatcher;
};

TEST_F(RuleCommands, SaveListDelete) {
  EXPECT_EQ(call(*dispatcher, "list_rules").json, "[]");
  auto saved = call(*dispatcher, "save_rule", {{"rule", new_rule()}});
  ASSERT_TRUE(saved.ok) << saved.json;
  const Json rule = Json::parse(saved.json);
  EXPECT_EQ(rule.at("id").get<std::string>().size(), 36u);
  // The 0 sent as nextRun must be replaced by the current time plus the monthly interval of
  // 2'592'000 seconds, so the result has to exceed the interval alone.
  EXPECT_GT(rule.at("nextRun").get<std::int64_t>(), 2'592'000);
  EXPECT_EQ(rule.at("lastRun"), nullptr);

  const Json listed = Json::parse(call(*dispatcher, "list_rules").json);
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0], rule);

  EXPECT_EQ(call(*dispatcher, "delete_rule", {{"id", rule.at("id")}}).json, "null");
  EXPECT_EQ(call(*dispatcher, "list_rules").json, "[]");
  EXPECT_TRUE(desktop.events.empty());  // saving and deleting send no event
}

TEST_F(RuleCommands, RefusalsCrossAsOneText) {
  Json blank = new_rule();
  blank["name"] = "  ";
  EXPECT_EQ(call(*dispatcher, "save_rule", {{"rule", blank}}).json, error_json("dê um nome à regra"));
  Json partial = new_rule();
  partial.erase("nextRun");
  // A missing field is refused, not filled with a default, and the message has to name it.
  auto refused = call(*dispatcher, "save_rule", {{"rule", partial}});
  EXPECT_FALSE(refused.ok);
  EXPECT_NE(refused.json.find("nextRun"), std::string::npos) << refused.json;
  EXPECT_EQ(call(*dispatcher, "list_rules").json, "[]");
}

TEST_F(RuleCommands, RunNowWantsConfirmationAndFreesTheSlot) {
  // No rule "x" exists, yet the answer is about confirmation: that check comes before the lookup.
  EXPECT_EQ(call(*dispatcher, "run_rule_now", {{"id", "x"}, {"confirmed", false}}).json,
            error_json("a ação precisa de confirmação"));
  auto missing = call(*dispatcher, "run_rule_now", {{"id", "x"}, {"confirmed", true}});
  EXPECT_EQ(missing.json, error_json("regra não encontrada"));
  EXPECT_EQ(missing.code, "not_found");
  // The failed run must give the slot back, or every later job would be refused as busy.
  EXPECT_FALSE(state.busy->load());
  EXPECT_TRUE(desktop.notes.empty());

  state.busy->store(true);  // the scheduler runs a rule
  // The same call answered "not found" above; with the slot taken it is refused before the rule is
  // looked up.
  EXPECT_EQ(call(*dispatcher, "run_rule_now", {{"id", "x"}, {"confirmed", true}}).json,
            error_json("já há uma operação em curso; aguarde ou cancele"));
}

}  // namespace
