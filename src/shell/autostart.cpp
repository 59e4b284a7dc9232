/*
 * Switches launch at login by writing or removing one desktop entry. Writing, removing and
 * checking all take the path from autostart_file, so they agree as long as the environment stays
 * the same. Enabling escapes the program path before it touches the disk.
 */
#include "shell/autostart.hpp"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "shell/config.hpp"

namespace shell {

namespace fs = std::filesystem;

std::string autostart_file() {
  const char* config = std::getenv("XDG_CONFIG_HOME");
  fs::path base;
  // An empty or relative value is ignored, as the XDG base directory rules ask.
  if (config && *config == '/') {
    base = config;
  } else {
    const char* home = std::getenv("HOME");
    base = fs::path(home ? home : "") / ".config";
  }
  return (base / "autostart" / (std::string(kAppId) + ".desktop")).string();
}

bool autostart_enabled() {
  std::error_code ec;
  // With the error code, a failed check reads as disabled instead of throwing.
  return fs::exists(autostart_file(), ec);
}

util::Result<std::string> desktop_exec(const std::string& program) {
  if (program.empty() || program.front() != '/') return util::fail("the program path is not absolute");
  std::string quoted;
  bool needs_quotes = false;
  for (char c : program) {
    if (c == '\n' || c == '\r' || c == '\0') return util::fail("the program path holds a line break");
    // strchr would also find the zero ending the set, but a zero byte was refused just above.
    if (std::strchr(" \t\"'\\><~|&;$*?#()`", c)) needs_quotes = true;
  }
  for (char c : program) {
    if (c == '%') {
      quoted += "%%";  // field codes start with %
      continue;
    }
    // Inside quotes ", `, $ and \ take a backslash; the entry's string form doubles backslashes
    // (a backslash of the path's own too: four in all).
    if (c == '\\') {
      quoted += "\\\\\\\\";
      continue;
    }
    if (needs_quotes && (c == '"' || c == '`' || c == '$')) quoted += "\\\\";
    quoted += c;
  }
  // "/opt/my app/x" is wrapped in quotes; "/opt/50%" only becomes "/opt/50%%".
  return needs_quotes ? "\"" + quoted + "\"" : quoted;
}

util::Result<void> enable_autostart(const std::string& program) {
  auto exec = desktop_exec(program);
  if (!exec) return std::unexpected(exec.error());
  fs::path file = autostart_file();
  std::error_code ec;
  fs::create_directories(file.parent_path(), ec);
  if (ec) return util::fail(ec.message());
  // The temporary file lies in the same directory, so the rename replaces the entry in one step
  // and a partial write stays out of it.
  fs::path tmp = file;
  tmp += ".tmp";
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    out << "[Desktop Entry]\nType=Application\nName=" << kProductName << "\nExec=" << *exec << "\n";
    out.flush();
    if (!out) return util::fail(std::strerror(errno));
  }
  fs::rename(tmp, file, ec);
  if (ec) {
    fs::remove(tmp);
    return util::fail(ec.message());
  }
  return {};
}

util::Result<void> disable_autostart() {
  std::error_code ec;
  // Removing an absent file is no error, so disabling twice succeeds.
  fs::remove(autostart_file(), ec);
  if (ec) return util::fail(ec.message());
  return {};
}

}  // namespace shell
