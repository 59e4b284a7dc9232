#pragma once
// Deletion with administrator rights: the elevation command (pkexec) runs our own helper, which
// reads the paths NUL-separated on its standard input. No shell and no command line carries a
// path.
#include <string>
#include <vector>

#include "util/error.hpp"

namespace disk {

// The command that runs the helper as root. A setting: MOLVARA_ELEVATE names the program in
// place of pkexec and MOLVARA_ADMIN_HELPER the helper (tests replace both).
struct Elevation {
  std::string program;  // "/usr/bin/pkexec"
  std::string helper;   // absolute: pkexec runs only absolute paths
};
Elevation elevation();

// pkexec's own exit codes: the prompt was dismissed; authorization could not be obtained.
inline constexpr int kPromptDismissed = 126;
inline constexpr int kNotAuthorized = 127;

struct HelperRun {
  int exit_code = 0;         // -1 when it ended by a signal
  std::string error_output;  // its standard error, UTF-8 (invalid bytes replaced)
};

// Runs the elevation command with the helper and hands it the paths. Fails only when it cannot
// be started (the system's error text).
util::Result<HelperRun> run_helper(const Elevation& how, const std::vector<std::string>& paths);

}  // namespace disk
