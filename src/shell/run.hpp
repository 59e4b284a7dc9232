#pragma once
// The program's entry: the single-instance application, the window, the setup hook, the
// command bridge and the close guard.
#include <vector>

#include "app/command_table.hpp"

namespace shell {

struct RunOptions {
  // Commands added after the program's own table (a test build adds its probes here).
  std::vector<app::Command> extra_commands;
};

// Switches: --automation lets a WebDriver session drive the window. Ends the process.
[[noreturn]] void run(int argc, char** argv, RunOptions options = {});

}  // namespace shell
