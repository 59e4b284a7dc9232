#pragma once
// Where the program's folders live on this desktop (XDG base and user directories).
#include <optional>
#include <string>

#include "util/error.hpp"

namespace app {

// HOME when set and not empty, else the user's entry in the password database.
std::optional<std::string> home_folder();

// $XDG_DATA_HOME when it is an absolute path, else home + "/.local/share".
std::string data_home(const std::string& home);

// $XDG_CACHE_HOME when it is an absolute path, else home + "/.cache".
std::string cache_home(const std::string& home);

// The program's own folders, both named "Pentrove Molvara Mail": the data folder (the index,
// the settings, the webview's storage) under data_home, and the cache folder under cache_home.
std::string data_folder(const std::string& home);
std::string cache_folder(const std::string& home);

// The documents folder named by a user-dirs.dirs text (XDG_DOCUMENTS_DIR="$HOME/..." or an
// absolute path; the last valid line wins), or none.
std::optional<std::string> documents_from_user_dirs(const std::string& text, const std::string& home);

// The XDG documents folder: from $XDG_CONFIG_HOME/user-dirs.dirs (else ~/.config), else home +
// "/Documents".
std::string documents_folder(const std::string& home);

// Creates the folder and every missing parent with mode 0700; an existing folder is fine. The
// error is the system's own text.
util::Result<void> create_private_folder(const std::string& path);

// The text form of a path: bytes that are not valid UTF-8 become U+FFFD.
std::string display_path(const std::string& path);

}  // namespace app
