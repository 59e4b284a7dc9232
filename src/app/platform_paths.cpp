/*
 * Works out the user's home, data, cache and documents folders from the environment, with a
 * fallback for each, and creates folders private to the user. `home_folder` supplies the home that
 * callers pass to the other lookups, and it alone can come back empty. The documents folder is
 * read from the desktop's user-dirs file, one line at a time.
 */
#include "app/platform_paths.hpp"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <system_error>
#include <vector>

#include "util/utf8.hpp"

namespace app {

namespace {

constexpr const char* kFolderName = "Pentrove Molvara Mail";

// Unset, empty and relative values all give false, so callers treat the three alike and use their
// fallback.
bool absolute(const char* p) { return p != nullptr && p[0] == '/'; }

// Strips the trailing slashes of a folder path, keeping a lone "/".
std::string without_trailing_slash(std::string p) {
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  return p;
}

// The quoted value of one `XDG_DOCUMENTS_DIR=` line, with backslash escapes undone.
std::optional<std::string> documents_line(const std::string& line, const std::string& home) {
  static const std::string kKey = "XDG_DOCUMENTS_DIR";
  std::size_t i = line.find_first_not_of(" \t");
  // Matching at the first non-blank character rules out commented lines. A longer key fails at the
  // next test, where `=` must follow.
  if (i == std::string::npos || line.compare(i, kKey.size(), kKey) != 0) return std::nullopt;
  i = line.find_first_not_of(" \t", i + kKey.size());
  if (i == std::string::npos || line[i] != '=') return std::nullopt;
  i = line.find_first_not_of(" \t", i + 1);
  if (i == std::string::npos || line[i] != '"') return std::nullopt;
  ++i;
  std::string value;
  bool closed = false;
  for (; i < line.size(); ++i) {
    if (line[i] == '"') {
      closed = true;
      break;
    }
    // The character after a backslash is taken as it is, so an escaped quote does not end the
    // value.
    if (line[i] == '\\' && i + 1 < line.size()) ++i;
    value += line[i];
  }
  if (!closed) return std::nullopt;
  // With home /home/u, "$HOME/Docs/" becomes /home/u/Docs. "$HOMEX/Docs" is not expanded and, not
  // starting with a slash, is rejected below.
  if (value.rfind("$HOME", 0) == 0 && (value.size() == 5 || value[5] == '/'))
    return without_trailing_slash(home + value.substr(5));
  if (!value.empty() && value[0] == '/') return without_trailing_slash(value);
  return std::nullopt;
}

}  // namespace

std::optional<std::string> home_folder() {
  if (const char* h = std::getenv("HOME"); h && *h) return std::string(h);
  long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  // sysconf gives -1 when there is no fixed limit, hence the default size.
  std::vector<char> buf(size > 0 ? static_cast<std::size_t>(size) : 16384);
  passwd pw{};
  passwd* found = nullptr;
  // A user without an entry yields 0 with a null `found`, so both are tested.
  if (::getpwuid_r(::getuid(), &pw, buf.data(), buf.size(), &found) != 0 || found == nullptr)
    return std::nullopt;
  if (found->pw_dir == nullptr || found->pw_dir[0] == '\0') return std::nullopt;
  // Copied because `pw_dir` points into `buf`, which ends with this function.
  return std::string(found->pw_dir);
}

std::string data_home(const std::string& home) {
  // A relative XDG path is invalid by the base-directory rules and is ignored.
  if (const char* d = std::getenv("XDG_DATA_HOME"); absolute(d)) return without_trailing_slash(d);
  return home + "/.local/share";
}

std::string cache_home(const std::string& home) {
  if (const char* d = std::getenv("XDG_CACHE_HOME"); absolute(d)) return without_trailing_slash(d);
  return home + "/.cache";
}

std::string data_folder(const std::string& home) { return data_home(home) + "/" + kFolderName; }

std::string cache_folder(const std::string& home) { return cache_home(home) + "/" + kFolderName; }

// The last usable line wins; a malformed later one does not undo it.
std::optional<std::string> documents_from_user_dirs(const std::string& text, const std::string& home) {
  std::optional<std::string> found;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    if (auto v = documents_line(line, home)) found = std::move(v);
  return found;
}

std::string documents_folder(const std::string& home) {
  const char* config = std::getenv("XDG_CONFIG_HOME");
  std::string file =
      (absolute(config) ? without_trailing_slash(config) : home + "/.config") + "/user-dirs.dirs";
  std::ifstream in(file, std::ios::binary);
  if (in) {
    std::ostringstream text;
    text << in.rdbuf();
    if (auto d = documents_from_user_dirs(text.str(), home)) return *d;
  }
  return home + "/Documents";
}

// For /a/b this makes /a, then /a/b. Existing folders keep their mode, and an empty path succeeds
// without creating anything.
util::Result<void> create_private_folder(const std::string& path) {
  // Each missing component in turn, from the top; an existing one must be a folder.
  for (std::size_t end = path.find('/', 1);; end = path.find('/', end + 1)) {
    std::string part = path.substr(0, end);
    // Skips the repeats that doubled or trailing slashes produce, such as "/a/" in /a//b.
    if (!part.empty() && part.back() != '/') {
      if (::mkdir(part.c_str(), 0700) != 0) {
        // Saved first, since `stat` may overwrite errno.
        int err = errno;
        struct stat st {};
        if (err != EEXIST || ::stat(part.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
          return util::fail(std::system_category().message(err));
      }
    }
    // Must come before the loop's step, where npos + 1 would wrap to 0 and start over.
    if (end == std::string::npos) break;
  }
  return {};
}

// For showing only: replaced bytes mean the result may no longer name the file.
std::string display_path(const std::string& path) { return util::lossy_utf8(path); }

}  // namespace app
