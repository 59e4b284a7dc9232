#pragma once
// Deletion with administrator rights: the elevation command (pkexec) runs our own helper, which
// reads the request on its standard input and reports on its standard output. No shell and no
// command line carries a path.
#include <optional>
#include <string>
#include <vector>

#include "disk/clean/helper_protocol.hpp"
#include "util/error.hpp"

namespace disk {

// The command that runs the helper as root: pkexec and the helper found beside the program,
// else where it is installed. Builds made for the tests let MOLVARA_ELEVATE name the program in
// place of pkexec and MOLVARA_ADMIN_HELPER the helper.
struct Elevation {
  std::string program;  // "/usr/bin/pkexec"
  std::string helper;   // absolute: pkexec runs only absolute paths
};
Elevation elevation();
// The folder where the helper keeps its records of the copies it sets aside (test builds: the one
// MOLVARA_ASIDE_DIR names, as the tests' helper is told).
std::string helper_records();

// The helper at `path` resolved to its real path, when root may run it; otherwise why not: it,
// or a folder above it, is not owned by root or may be written by another user (a folder with
// the sticky bit excepted: there no one else can replace what root owns). The resolved path is
// the one to run, so that a link changed after the check cannot lead pkexec elsewhere.
util::Result<std::string> trusted_helper(const std::string& path);

// pkexec's own exit codes: the prompt was dismissed; authorization could not be obtained.
inline constexpr int kPromptDismissed = 126;
inline constexpr int kNotAuthorized = 127;

struct HelperRun {
  int exit_code = 0;                  // -1 when it ended by a signal
  int signal = 0;                     // that signal
  std::string error_output;           // its standard error, UTF-8 (invalid bytes replaced)
  std::vector<TargetReport> reports;  // what it said of each target
};

// Runs the elevation command with the helper and hands it the request. Fails only when it
// cannot be started (the system's error text).
util::Result<HelperRun> run_helper(const Elevation& how, const AdminRequest& request);
// The same with raw bytes for its input (the helper's own tests).
util::Result<HelperRun> run_helper(const Elevation& how, std::string input);

// The helper of `elevation()`, once it is found one root may run, run with the request. Fails
// when it may not be run (the text says to install the program) or cannot be started.
util::Result<HelperRun> run_as_admin(const AdminRequest& request);

// Why a run that did not end with 0 failed: a dismissed prompt (ErrorCode::Cancelled), or what
// the system refused, with its error output or, when it said nothing, what stopped it.
util::Error run_failure(const HelperRun& run);

}  // namespace disk
