/*
 * Stores the cleaning rules, one row each, with the parameters as JSON text in a single column.
 * Edits go through save_rule and the outcome of a run through record_rule_run; both set the next
 * due time, but only the latter changes the last run and result of a row that exists.
 */
#include "db/rules.hpp"

#include "db/ops_log.hpp"
#include "db/statement.hpp"
#include "db/transaction.hpp"
#include "util/json_read.hpp"

namespace db {

util::Result<std::vector<Rule>> list_rules(Connection& conn) {
  auto st = Statement::prepare(
      conn,
      "SELECT id,name,account_id,kind,params,schedule,auto,enabled,last_run,last_result,next_run FROM rules "
      "ORDER BY name");
  if (!st) return util::fail(st.error());
  return collect<Rule>(*st, [](RowReader& r) {
    Rule rule;
    rule.id = r.text(0);
    rule.name = r.text(1);
    rule.account_id = r.text(2);
    rule.kind = r.text(3);
    std::string params = r.text(4);
    // Parses only if the columns so far were read, so that an earlier failure is not followed by
    // one about the params text.
    if (r.ok()) {
      auto parsed = util::parse_json_checked(params);
      auto read =
          parsed ? rule_params_from_json(*parsed) : util::Result<RuleParams>(util::fail(parsed.error()));
      if (read)
        rule.params = std::move(*read);
      else
        r.fail_with(read.error());
    }
    rule.schedule = r.text(5);
    rule.auto_run = r.flag(6);
    rule.enabled = r.flag(7);
    rule.last_run = r.opt_i64(8);
    rule.last_result = r.opt_text(9);
    rule.next_run = r.i64(10);
    return rule;
  });
}

// last_run and last_result are used only when the row is new; the update leaves them out, so
// saving a copy loaded before a run does not undo what that run recorded.
util::Result<void> save_rule(Connection& conn, const Rule& rule) {
  const std::string params = to_json(rule.params).dump();
  return execute(
      conn,
      "INSERT INTO rules (id,name,account_id,kind,params,schedule,auto,enabled,last_run,last_result,"
      "next_run) VALUES (?1,?2,?3,?4,?5,?6,?7,?8,?9,?10,?11) "
      "ON CONFLICT(id) DO UPDATE SET name=excluded.name, account_id=excluded.account_id, "
      "kind=excluded.kind, params=excluded.params, schedule=excluded.schedule, auto=excluded.auto, "
      "enabled=excluded.enabled, next_run=excluded.next_run",
      rule.id, rule.name, rule.account_id, rule.kind, params, rule.schedule, rule.auto_run, rule.enabled,
      rule.last_run, rule.last_result, rule.next_run);
}

util::Result<void> create_rule(Connection& conn, const Rule& rule) {
  auto tx = Transaction::begin(conn);
  if (!tx) return util::fail(tx.error());
  // The log row is written first but stays only if the commit below is reached. A failed save
  // returns before it.
  if (auto logged = log_op(conn, rule.account_id, action::kRuleCreated, true, 0, rule.name); !logged)
    return logged;
  if (auto saved = save_rule(conn, rule); !saved) return saved;
  return tx->commit();
}

util::Result<void> delete_rule(Connection& conn, const std::string& id) {
  return execute(conn, "DELETE FROM rules WHERE id=?1", id);
}

// Touches only these three columns, so an edit to the rule's name or parameters made during the
// run is kept.
util::Result<void> record_rule_run(Connection& conn, const std::string& id, const std::string& summary,
                                   std::int64_t next_run) {
  return execute(conn,
                 "UPDATE rules SET last_run=strftime('%s','now'), last_result=?2, next_run=?3 WHERE id=?1",
                 id, summary, next_run);
}

}  // namespace db
