// The rule commands: list_rules, save_rule, delete_rule and run_rule_now.
#include "app/command_answer.hpp"
#include "app/command_table.hpp"
#include "db/records.hpp"
#include "db/rules.hpp"
#include "jobs/rules/rule_run.hpp"
#include "jobs/rules/rule_save.hpp"

namespace app {

// Appends four entries to the caller's table. Each handler captures nothing and works only on the
// context it is given, so the table can outlive this call. Listing and deleting go through
// query_index, saving uses the state's index handle directly, and run_rule_now alone is marked for
// background running, confirmation and a slot.
void add_rule_commands(std::vector<Command>& table) {
  table.push_back({.name = "list_rules", .handler = [](CommandContext& c) -> util::Result<util::Json> {
                     return query_index(c, db::list_rules);
                   }});
  table.push_back(
      {.name = "save_rule",
       .args = {{.key = "rule", .type = ArgType::Record, .check = check_with(db::rule_from_json)}},
       .handler = [](CommandContext& c) -> util::Result<util::Json> {
         // The rule is parsed a second time here and dereferenced without a test. That relies on
         // the argument's check, built on the same db::rule_from_json, having accepted it before
         // the handler runs.
         return answer(
             jobs::save_rule(*c.state.db, *db::rule_from_json(c.args.at("rule")), jobs::unix_now()));
       }});
  table.push_back({.name = "delete_rule",
                   .args = {{.key = "id", .type = ArgType::Text}},
                   .handler = [](CommandContext& c) -> util::Result<util::Json> {
                     return query_index(c, [&](db::Connection& conn) {
                       return db::delete_rule(conn, arg_text(c.args, "id"));
                     });
                   }});
  table.push_back(
      {.name = "run_rule_now",
       .args = {{.key = "id", .type = ArgType::Text}, {.key = "confirmed", .type = ArgType::Bool}},
       .runs = Runs::Background,
       .confirmed = true,
       .slot = true,
       .handler = [](CommandContext& c) -> util::Result<util::Json> {
         // The index handle and cancel flag come from run_on_handles, not from the state; RuleRun
         // carries both into the job.
         return run_on_handles(c, [&](db::Locked& db, std::atomic<bool>& cancel) {
           return jobs::execute_rule(jobs::RuleRun{db, c.state.paths.backup_dir, cancel, c.desktop},
                                     arg_text(c.args, "id"));
         });
       }});
}

}  // namespace app
