/*
 * Builds a new table on each call; the domains append in turn, so the call order is the table's
 * order.
 */
#include "app/command_table.hpp"

namespace app {

std::vector<Command> command_table() {
  std::vector<Command> table;
  add_shell_commands(table);
  add_update_commands(table);
  add_index_commands(table);
  add_account_commands(table);
  add_detect_commands(table);
  add_job_commands(table);
  add_rule_commands(table);
  add_disk_commands(table);
  add_disk_clean_commands(table);
  return table;
}

}  // namespace app
