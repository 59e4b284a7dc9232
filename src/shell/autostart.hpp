#pragma once
// Launch at login as an XDG autostart entry: enabled means the entry file exists.
#include <string>

#include "util/error.hpp"

namespace shell {

// $XDG_CONFIG_HOME (else ~/.config) + "/autostart/com.pentrove.molvara-mail.desktop".
std::string autostart_file();
bool autostart_enabled();
// Writes the entry starting `program` with no arguments.
util::Result<void> enable_autostart(const std::string& program);
util::Result<void> disable_autostart();

// The Exec value that runs `program` with no arguments (quoted as desktop entries require).
util::Result<std::string> desktop_exec(const std::string& program);

}  // namespace shell
