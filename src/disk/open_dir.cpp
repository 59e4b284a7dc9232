/*
 * Opens paths too long for one system call by walking them in pieces, each opened relative to the
 * folder before, and lists the names in an open folder.
 */
#include "disk/open_dir.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "util/unique_fd.hpp"

namespace disk {

namespace {
constexpr std::size_t kPathPiece = 3800;
}

int open_pieces(int base, std::string_view path, int last_flags) {
  util::UniqueFd held;
  int at = base;
  while (true) {
    // What is left after a cut starts with '/', which openat would take as absolute, ignoring
    // `at`.
    if (at != base)
      while (!path.empty() && path.front() == '/') path.remove_prefix(1);
    if (path.size() <= kPathPiece) {
      std::string piece(path.empty() ? "." : path);
      return ::openat(at, piece.c_str(), last_flags);
    }
    // With the last slash at 3790, the piece is bytes 0 to 3789; a longer single name cannot be
    // split.
    std::size_t cut = path.rfind('/', kPathPiece);
    if (cut == std::string_view::npos || cut == 0) {
      errno = ENAMETOOLONG;
      return -1;
    }
    std::string piece(path.substr(0, cut));
    int fd = ::openat(at, piece.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return -1;
    held = util::UniqueFd(fd);
    at = fd;
    path.remove_prefix(cut);
  }
}

int open_folder(std::string_view path, bool follow_last) {
  // O_NOFOLLOW refuses a link only as the last component; links above it are still followed.
  const int flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | (follow_last ? 0 : O_NOFOLLOW);
  if (!path.starts_with('/')) return open_pieces(AT_FDCWD, path, flags);
  util::UniqueFd top(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!top) return -1;
  path.remove_prefix(1);
  return open_pieces(top.get(), path, flags);
}

std::vector<std::string> entry_names(int fd) {
  std::vector<std::string> out;
  // closedir closes the descriptor it reads, so a copy keeps the caller's open; both share one
  // read position.
  int copy = ::dup(fd);
  DIR* d = copy < 0 ? nullptr : ::fdopendir(copy);
  if (!d) {
    if (copy >= 0) ::close(copy);
    return out;
  }
  while (dirent* e = ::readdir(d)) {
    std::string n(e->d_name);
    if (n != "." && n != "..") out.push_back(std::move(n));
  }
  ::closedir(d);
  return out;
}

}  // namespace disk
