// molvara-admin-helper: run by pkexec to delete, as root, what the user picked and could not
// delete alone. The paths come NUL-separated on standard input (never as arguments, never
// through a shell). Each one is judged again here with the program's own protection rules on
// the folder actually opened, and deleted without following links or leaving its file system.
// Exit 0: every path is gone; 1: at least one was refused or not (wholly) deleted, each named
// on standard error; 2: the input could not be read.
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "disk/acted_path.hpp"
#include "disk/protection.hpp"
#include "disk/remove_tree.hpp"
#include "util/utf8.hpp"

namespace {

// The home folder of the user pkexec ran us for; when run directly, our own.
std::optional<std::string> caller_home() {
  if (const char* uid = std::getenv("PKEXEC_UID")) {
    char* end = nullptr;
    unsigned long n = std::strtoul(uid, &end, 10);
    if (end == uid || *end != '\0') return std::nullopt;
    if (passwd* pw = ::getpwuid(static_cast<uid_t>(n)); pw && pw->pw_dir) return std::string(pw->pw_dir);
    return std::nullopt;
  }
  return disk::user_home();
}

void report(const std::string& path, const std::string& why) {
  std::cerr << util::lossy_utf8(path) << ": " << why << '\n';
}

// True when the path is gone (or was never there).
bool delete_one(const std::string& path, const std::optional<std::string>& home) {
  auto target = disk::open_target(path, home);
  if (!target) {
    if (target.error().kind == disk::TargetError::Unreachable) return true;
    report(path, "protegido (" + target.error().reason + ")");
    return false;
  }
  struct stat st;
  if (::fstatat(target->parent.get(), target->name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
    return errno == ENOENT;
  auto removed = disk::remove_at(target->parent.get(), target->name, st.st_dev, path);
  if (!removed) {
    std::cerr << util::lossy_utf8(removed.error().text()) << '\n';
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char**) {
  if (argc != 1) {
    std::cerr << "molvara-admin-helper: os caminhos vêm pela entrada padrão, separados por NUL\n";
    return 2;
  }
  std::string input((std::istreambuf_iterator<char>(std::cin)), std::istreambuf_iterator<char>());
  if (std::cin.bad()) {
    std::cerr << "molvara-admin-helper: não foi possível ler a entrada\n";
    return 2;
  }
  const std::optional<std::string> home = caller_home();
  bool all = true;
  std::size_t at = 0;
  while (at < input.size()) {
    std::size_t end = input.find('\0', at);
    if (end == std::string::npos) end = input.size();
    std::string path = input.substr(at, end - at);
    at = end + 1;
    if (!path.empty() && !delete_one(path, home)) all = false;
  }
  return all ? 0 : 1;
}
