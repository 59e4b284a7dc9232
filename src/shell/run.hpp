#pragma once
// The program's entry: the single-instance application, the window, the setup hook, the
// command bridge and the close guard.
#include <string>
#include <vector>

#include "app/command_table.hpp"

namespace shell {

struct RunOptions {
  // Commands added after the program's own table (a test build adds its probes here).
  std::vector<app::Command> extra_commands;
  // A script run in every page once it is parsed (a test build drives the page with it).
  std::string page_script;
  // A script run in every page before the page's own (a test build stands in for the back end).
  std::string page_start_script;
};

// Switches: --automation lets a WebDriver session drive the window. Ends the process.
[[noreturn]] void run(int argc, char** argv, RunOptions options = {});

}  // namespace shell
