#include <memory>

#include "app/command_table.hpp"
#include "jobs/scan_command.hpp"

namespace app {

void add_job_commands(std::vector<Command>& table) {
  table.push_back({.name = "scan_account",
                   .args = {{.key = "id", .type = ArgType::Text}},
                   .runs = Runs::Background,
                   .slot = true,
                   .handler = [](CommandContext& c) -> util::Result<util::Json> {
                     // Copies of the handles keep the index and the flag alive for the whole scan.
                     std::shared_ptr<db::Locked> db = c.state.db;
                     std::shared_ptr<std::atomic<bool>> cancel = c.state.cancel;
                     auto summary = jobs::scan_command(*db, arg_text(c.args, "id"), *cancel, c.desktop);
                     if (!summary) return util::fail(summary.error());
                     return jobs::to_json(*summary);
                   }});
}

}  // namespace app
