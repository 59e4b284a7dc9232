#include "db/rules.hpp"

#include "db/statement.hpp"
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

}  // namespace db
