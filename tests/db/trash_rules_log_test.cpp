/*
 * Writes trash records, rules and log entries through their own functions, reads them back and
 * compares order, JSON text and error text exactly. The three fixture names are aliases of one
 * class, and each test gets a fresh fixture, so row ids start at 1 and are written out as plain
 * numbers. Adding or moving an insert in a test therefore shifts the ids expected further down.
 */
#include <gtest/gtest.h>

#include "db/ops_log.hpp"
#include "db/rules.hpp"
#include "db/trash.hpp"
#include "index_fixture.hpp"
#include "util/json_read.hpp"

namespace db {
namespace {

using Trash = testing::IndexTest;

// Keeps the order of the records, so one comparison checks both which records came back and how
// they were sorted.
std::vector<std::int64_t> ids(const std::vector<TrashRecord>& v) {
  std::vector<std::int64_t> out;
  for (const auto& t : v) out.push_back(t.id);
  return out;
}

TEST_F(Trash, PendingRecordsByAccountThenIdUntilTheirStateChanges) {
  account("b");
  account("a");
  // The accounts alternate, giving b the ids 1 and 3 and a the ids 2 and 4. Sorted by account and
  // then id that reads 2, 4, 1, 3, which neither insertion order nor the order of creating the
  // accounts would give.
  ASSERT_TRUE(record_trashed(conn, "b", "m1@x", 10, "/k/1.eml", std::string("Olá")));
  ASSERT_TRUE(record_trashed(conn, "a", "m2@x", 20, "/k/2.eml", std::nullopt));
  ASSERT_TRUE(record_trashed(conn, "b", "m3@x", 30, "/k/3.eml", std::nullopt));
  ASSERT_TRUE(record_trashed(conn, "a", "m4@x", 40, "/k/4.eml", std::nullopt));
  auto all = pending_trash(conn, std::nullopt);
  ASSERT_TRUE(all) << all.error().text();
  EXPECT_EQ(ids(*all), (std::vector<std::int64_t>{2, 4, 1, 3}));
  EXPECT_EQ(ids(*pending_trash(conn, std::string("b"))), (std::vector<std::int64_t>{1, 3}));

  const auto& rec = all->at(0);
  auto now = time(nullptr);
  // The time is set when the record is written, in seconds, so a few seconds of slack are allowed.
  EXPECT_LE(std::abs(rec.ts - now), 5);
  // The time differs on each run and is copied from the record; all other text is fixed. A record
  // without a subject still has the key, with null.
  EXPECT_EQ(to_json(rec).dump(),
            R"({"id":2,"accountId":"a","messageId":"m2@x","size":20,"backupPath":"/k/2.eml",)"
            R"("subject":null,"ts":)" +
                std::to_string(rec.ts) + "}");

  ASSERT_TRUE(set_trash_state(conn, 2, "purged"));
  ASSERT_TRUE(set_trash_state(conn, 3, "gone"));
  // No record has this id: changing nothing counts as success, so a caller cannot learn from the
  // result whether the record existed.
  ASSERT_TRUE(set_trash_state(conn, 999, "purged"));
  // Both states take a record off the pending list, which leaves 4 and 1.
  EXPECT_EQ(ids(*pending_trash(conn, std::nullopt)), (std::vector<std::int64_t>{4, 1}));
}

using Rules = testing::IndexTest;

// A filled-in rule for account a, which the test must create before saving it. Fields not set here
// keep the defaults of Rule, seen in the JSON below as auto false, enabled true and null for the
// last run.
Rule rule(const std::string& id, const std::string& name) {
  Rule r;
  r.id = id;
  r.name = name;
  r.account_id = "a";
  r.kind = "archive";
  r.params.older_than_days = 730;
  r.params.min_size = 10000000;
  r.params.mode = "export_and_trash";
  r.schedule = "daily";
  r.next_run = 100;
  return r;
}

TEST_F(Rules, ListByNameInByteOrderWithParamsStoredAsCompactJson) {
  account("a");
  for (const char* n : {"beta", "Alpha", "Zeta"}) ASSERT_TRUE(save_rule(conn, rule(n, n)));
  auto all = list_rules(conn);
  ASSERT_TRUE(all) << all.error().text();
  std::vector<std::string> names;
  for (auto& r : *all) names.push_back(r.name);
  // Bytes decide: A is 65, Z is 90 and b is 98. An order that ignored case would put beta before
  // Zeta.
  EXPECT_EQ(names, (std::vector<std::string>{"Alpha", "Zeta", "beta"}));
  auto stored = query<std::string>(conn, "SELECT params FROM rules WHERE id='beta'",
                                   [](RowReader& r) { return r.text(0); });
  // Unset values are stored as null and not left out, and the comparison is on text, so the order
  // of the keys counts too.
  EXPECT_EQ(stored->at(0),
            R"({"olderThanDays":730,"minSize":10000000,"folders":[],"mode":"export_and_trash",)"
            R"("destination":null,"purge":false})");
  EXPECT_EQ(
      to_json(all->front()).dump(),
      R"({"id":"Alpha","name":"Alpha","accountId":"a","kind":"archive","params":{"olderThanDays":730,)"
      R"("minSize":10000000,"folders":[],"mode":"export_and_trash","destination":null,"purge":false},)"
      R"("schedule":"daily","auto":false,"enabled":true,"lastRun":null,"lastResult":null,"nextRun":100})");
}

TEST_F(Rules, SavingAgainKeepsLastRunAndLastResult) {
  account("a");
  Rule r = rule("r1", "old");
  r.last_run = 5;
  r.last_result = "feito";
  ASSERT_TRUE(save_rule(conn, r));
  // This rule carries no last run or result, as when a rule is edited. Saving it must update the
  // row without clearing what the earlier save stored there.
  Rule again = rule("r1", "new");
  again.schedule = "weekly";
  again.next_run = 999;
  ASSERT_TRUE(save_rule(conn, again));
  // Copies the rule, because the list it comes from is a temporary that ends with this line.
  auto back = list_rules(conn)->at(0);
  EXPECT_EQ(back.name, "new");
  EXPECT_EQ(back.schedule, "weekly");
  EXPECT_EQ(back.next_run, 999);
  EXPECT_EQ(back.last_run, 5);
  EXPECT_EQ(back.last_result, "feito");
}

TEST_F(Rules, UnknownAccountIsAForeignKeyError) {
  // No account was created, so the rule's account_id points at nothing and the database refuses
  // the row.
  auto r = save_rule(conn, rule("r", "n"));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(), "FOREIGN KEY constraint failed");
}

TEST_F(Rules, BrokenParamsFailTheListingUntilTheRowGoes) {
  account("a");
  ASSERT_TRUE(save_rule(conn, rule("ok", "ok")));
  // Three ways to be unreadable: no JSON at all, a good object with text after it, and good JSON
  // without a required key. Each round first removes the row of the round before.
  for (const char* params : {"not json", R"({"olderThanDays":1} x)", R"({"minSize":1})"}) {
    SCOPED_TRACE(params);
    sql("DELETE FROM rules WHERE id='bad'");
    auto ins = execute(conn,
                       "INSERT INTO rules (id,name,account_id,kind,params,schedule,next_run) "
                       "VALUES ('bad','b','a','strip',?1,'daily',1)",
                       std::string(params));
    ASSERT_TRUE(ins);
    // The readable rule is in the table as well, yet nothing is returned: one bad row fails the
    // whole list.
    EXPECT_FALSE(list_rules(conn));
  }
  // The row of the last round is still there, so the error names the key that it lacks.
  auto missing = list_rules(conn);
  EXPECT_EQ(missing.error().text(), "missing field `olderThanDays`");
  sql("DELETE FROM rules WHERE id='bad'");
  EXPECT_TRUE(list_rules(conn));
}

TEST(RuleJson, RequiredKeysDefaultsAndRefusals) {
  // The extra key is in the case that must read, so unknown keys are ignored and do not come back
  // in the output.
  const std::string params = R"("params":{"olderThanDays":365,"unknown":1})";
  const std::string head = R"({"id":"","name":"n","accountId":"a","kind":"strip",)";
  struct Case {
    std::string text;
    std::string error;  // empty: reads
  };
  const std::vector<Case> cases = {
      {head + params + R"(,"schedule":"daily","auto":true,"enabled":true,"nextRun":1})", ""},
      {head + params + R"(,"schedule":"daily","enabled":true,"nextRun":1})", "missing field `auto`"},
      {head + params + R"(,"schedule":"daily","auto":true,"enabled":true})", "missing field `nextRun`"},
      {head + R"("params":{},"schedule":"daily","auto":true,"enabled":true,"nextRun":1})",
       "missing field `olderThanDays`"},
      {head + params + R"(,"schedule":"daily","auto":true,"auto":false,"enabled":true,"nextRun":1})",
       "duplicate field `auto`"},
      {head + params + R"(,"schedule":"daily","auto":"yes","enabled":true,"nextRun":1})",
       R"(invalid type: string "yes", expected a boolean)"},
      {head +
           R"("params":{"olderThanDays":1,"folders":[1]},"schedule":"d","auto":true,"enabled":true,"nextRun":1})",
       "invalid type: integer `1`, expected a string"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto j = util::parse_json_checked(c.text);
    // All texts parse, even the one with a repeated key, so the refusals are left to
    // rule_from_json.
    ASSERT_TRUE(j);
    auto r = rule_from_json(*j);
    if (c.error.empty()) {
      ASSERT_TRUE(r) << r.error().text();
      EXPECT_FALSE(r->last_run);
      EXPECT_FALSE(r->last_result);
      EXPECT_EQ(
          to_json(r->params).dump(),
          R"({"olderThanDays":365,"minSize":null,"folders":[],"mode":null,"destination":null,"purge":false})");
    } else {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().text(), c.error);
    }
  }
}

using Log = testing::IndexTest;

TEST_F(Log, NewestFirstByIdCappedAndWrittenWithNullAccount) {
  auto empty = recent_log(conn);
  ASSERT_TRUE(empty);
  EXPECT_EQ(to_json_list(*empty).dump(), "[]");
  // One row more than the list returns. The row for i gets id i + 1, so the last has id 301, no
  // account and ok false. Odd values of i name an account that was never created, which the log
  // accepts.
  for (int i = 0; i < 301; ++i)
    ASSERT_TRUE(log_op(conn, i % 2 ? std::optional<std::string>("gone-account") : std::nullopt,
                       action::kDiskAdmin, i != 300, i, "d" + std::to_string(i)));
  // The clock going back does not change the order.
  sql("UPDATE ops_log SET ts=0 WHERE id=301");
  auto log = recent_log(conn);
  ASSERT_TRUE(log) << log.error().text();
  ASSERT_EQ(log->size(), 300u);
  EXPECT_EQ(log->front().id, 301);
  // The cap drops the oldest: 301 down to 2 makes 300 entries, and id 1 is left out.
  EXPECT_EQ(log->back().id, 2);
  EXPECT_EQ(
      to_json(log->front()).dump(),
      R"({"id":301,"ts":0,"accountId":null,"action":"disco-admin","ok":false,"freed":300,"detail":"d300"})");
  // The second entry has id 300, written with i = 299, which is odd and so has the account name.
  EXPECT_EQ(log->at(1).account_id, "gone-account");
}

TEST_F(Log, OneUnreadableRowFailsTheListing) {
  ASSERT_TRUE(log_op(conn, std::nullopt, action::kScan, true, 0, "x"));
  // SQLite lets a column hold a value of another type, so this row goes in with a word for freed
  // and a blob for detail. The good row before it does not save the listing.
  sql("INSERT INTO ops_log (ts,action,ok,freed,detail) VALUES (1,'leitura',1,'muito',X'00')");
  EXPECT_FALSE(recent_log(conn));
}

}  // namespace
}  // namespace db
