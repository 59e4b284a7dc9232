#include "app/command_table.hpp"

#include <algorithm>
#include <array>
#include <string_view>

namespace app {

namespace {

// The order of the interface's command module, then the two it calls apart.
constexpr std::array<std::string_view, 41> kInterfaceOrder = {
    "app_paths",         "list_accounts",       "add_account",
    "detect_email",      "local_mail_accounts", "test_account",
    "add_oauth_account", "oauth_available",     "get_ms_settings",
    "set_ms_settings",   "remove_account",      "scan_account",
    "cancel_job",        "dashboard",           "list_folders",
    "query_attachments", "plan_attachments",    "run_attachments",
    "plan_archive",      "run_archive",         "list_log",
    "trash_summary",     "purge_trash",         "list_rules",
    "save_rule",         "delete_rule",         "run_rule_now",
    "disk_scan",         "disk_children",       "disk_node",
    "disk_volumes",      "disk_duplicates",     "write_text_file",
    "disk_trash",        "disk_check",          "disk_admin_delete",
    "disk_empty_trash",  "relaunch_as_admin",   "disk_scan_computer",
    "check_update",      "force_quit"};

std::size_t position(const std::string& name) {
  auto it = std::find(kInterfaceOrder.begin(), kInterfaceOrder.end(), name);
  return static_cast<std::size_t>(it - kInterfaceOrder.begin());
}

}  // namespace

std::vector<Command> command_table() {
  std::vector<Command> table;
  add_shell_commands(table);
  add_index_commands(table);
  add_account_commands(table);
  add_detect_commands(table);
  add_job_commands(table);
  add_disk_commands(table);
  add_disk_clean_commands(table);
  std::stable_sort(table.begin(), table.end(),
                   [](const Command& a, const Command& b) { return position(a.name) < position(b.name); });
  return table;
}

}  // namespace app
