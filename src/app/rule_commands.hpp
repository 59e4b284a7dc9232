#pragma once
// The rule commands: list_rules, save_rule, delete_rule and run_rule_now.
#include <vector>

#include "app/command_table.hpp"

namespace app {

void add_rule_commands(std::vector<Command>& table);

}  // namespace app
