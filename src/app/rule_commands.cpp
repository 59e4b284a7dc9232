#include "app/rule_commands.hpp"

#include <memory>
#include <mutex>

#include "db/records.hpp"
#include "db/rules.hpp"
#include "jobs/rules/rule_run.hpp"
#include "jobs/rules/rule_save.hpp"

namespace app {

void add_rule_commands(std::vector<Command>& table) {
  table.push_back({.name = "list_rules", .handler = [](CommandContext& c) -> util::Result<util::Json> {
                     std::lock_guard lock(c.state.db->mutex);
                     auto rules = db::list_rules(c.state.db->conn);
                     if (!rules) return util::fail(rules.error());
                     return db::to_json_list(*rules);
                   }});
  table.push_back(
      {.name = "save_rule",
       .args = {{.key = "rule", .type = ArgType::Record, .check = check_with(db::rule_from_json)}},
       .handler = [](CommandContext& c) -> util::Result<util::Json> {
         auto saved = jobs::save_rule(*c.state.db, *db::rule_from_json(c.args.at("rule")), jobs::unix_now());
         if (!saved) return util::fail(saved.error());
         return db::to_json(*saved);
       }});
  table.push_back({.name = "delete_rule",
                   .args = {{.key = "id", .type = ArgType::Text}},
                   .handler = [](CommandContext& c) -> util::Result<util::Json> {
                     std::lock_guard lock(c.state.db->mutex);
                     if (auto done = db::delete_rule(c.state.db->conn, arg_text(c.args, "id")); !done)
                       return util::fail(done.error());
                     return nullptr;
                   }});
  table.push_back(
      {.name = "run_rule_now",
       .args = {{.key = "id", .type = ArgType::Text}, {.key = "confirmed", .type = ArgType::Bool}},
       .runs = Runs::Background,
       .confirmed = true,
       .slot = true,
       .handler = [](CommandContext& c) -> util::Result<util::Json> {
         // Copies of the handles keep the index and the flag alive for the whole run.
         std::shared_ptr<db::Locked> db = c.state.db;
         std::shared_ptr<std::atomic<bool>> cancel = c.state.cancel;
         auto result = jobs::execute_rule(jobs::RuleRun{*db, c.state.paths.backup_dir, *cancel, c.desktop},
                                          arg_text(c.args, "id"));
         if (!result) return util::fail(result.error());
         return jobs::to_json(*result);
       }});
}

}  // namespace app
