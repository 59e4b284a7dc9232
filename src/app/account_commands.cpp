#include "app/command_table.hpp"

namespace app {

void add_account_commands(std::vector<Command>& table) { (void)table; }

}  // namespace app
