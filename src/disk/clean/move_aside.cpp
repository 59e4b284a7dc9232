/*
 * Moves an entry without replacing another, and hides a copy by trying numbered names until one is
 * free. `before` runs ahead of each move, so the caller can prepare for a name before the file
 * takes it.
 */
#include "disk/clean/move_aside.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

namespace disk {

int move_noreplace(int from_dir, const std::string& from, int to_dir, const std::string& to) {
  if (::renameat2(from_dir, from.c_str(), to_dir, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  // Either error can mean that the flag is not supported. The link below keeps the same promise,
  // since linkat also fails with EEXIST on a taken name.
  if (errno != EINVAL && errno != ENOSYS) return errno;
  struct stat st;
  if (::fstatat(from_dir, from.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return errno;
  if (!S_ISREG(st.st_mode)) return EINVAL;
  if (::linkat(from_dir, from.c_str(), to_dir, to.c_str(), 0) != 0) return errno;
  if (::unlinkat(from_dir, from.c_str(), 0) != 0) {
    const int err = errno;
    ::unlinkat(to_dir, to.c_str(), 0);  // the link just made: the file keeps its old name
    return err;
  }
  return 0;
}

std::string move_aside(int dir, const std::string& name, int& err,
                       const std::function<int(const std::string& hidden)>& before,
                       const std::function<void(const std::string& hidden)>& undo) {
  static std::atomic<unsigned> counter{0};
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string hidden =
        ".molvara-" + std::to_string(::getpid()) + "-" + std::to_string(counter++) + ".removing";
    err = before(hidden);
    if (err == EEXIST) continue;
    if (err != 0) break;
    err = move_noreplace(dir, name, dir, hidden);
    if (err == 0) return hidden;
    // Reached only after `before` returned 0, so `undo` never sees a name that `before` turned
    // down.
    undo(hidden);
    if (err != EEXIST) break;
  }
  // After 100 taken names `err` is still EEXIST.
  return {};
}

}  // namespace disk
