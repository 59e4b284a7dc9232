#include "app/command_table.hpp"

namespace app {

void add_detect_commands(std::vector<Command>& table) { (void)table; }

}  // namespace app
