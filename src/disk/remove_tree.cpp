/*
 * Deletes depth first through open descriptors: remove looks at an entry, opens it if it is a
 * folder, removes each name that names_in lists there, then the emptied folder itself. A Remover
 * serves one call of remove_at and carries the device and the first failure through the recursion;
 * later failures are dropped and the walk goes on.
 */
#include "disk/remove_tree.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <vector>

namespace disk {

namespace {

constexpr const char* kOtherFileSystem = "noutro sistema de ficheiros; não foi apagado";

struct Remover {
  dev_t dev;
  std::optional<util::Error> first;

  void fail(const std::string& shown, const std::string& why) {
    if (!first) first = util::Error(shown + ": " + why);
  }

  // The names in an open folder (its descriptor is duplicated: closedir closes its own).
  std::vector<std::string> names_in(int fd, const std::string& shown) {
    std::vector<std::string> out;
    int copy = ::dup(fd);
    DIR* d = copy < 0 ? nullptr : ::fdopendir(copy);
    if (!d) {
      if (copy >= 0) ::close(copy);
      fail(shown, std::strerror(errno));
      return out;
    }
    // readdir returns null both at the end and on failure; only errno tells them apart, so it is
    // cleared first.
    errno = 0;
    while (dirent* e = ::readdir(d)) {
      std::string n(e->d_name);
      if (n != "." && n != "..") out.push_back(std::move(n));
    }
    if (errno != 0) fail(shown, std::strerror(errno));
    ::closedir(d);
    return out;
  }

  void remove(int dir, const std::string& name, const std::string& shown) {
    struct stat st;
    if (::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno != ENOENT) fail(shown, std::strerror(errno));
      return;
    }
    // A mount point inside the tree shows the device mounted on it, so the walk stops there.
    if (st.st_dev != dev) return fail(shown, kOtherFileSystem);
    if (S_ISDIR(st.st_mode)) {
      int fd = ::openat(dir, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (fd < 0) return fail(shown, std::strerror(errno));
      struct stat opened;
      // Swapped for something else between the two looks: leave it.
      if (::fstat(fd, &opened) != 0 || opened.st_dev != st.st_dev || opened.st_ino != st.st_ino) {
        ::close(fd);
        return fail(shown, "mudou durante a remoção");
      }
      // The names are all read before the first removal, so the folder does not change under
      // readdir.
      for (const std::string& n : names_in(fd, shown)) remove(fd, n, shown + "/" + n);
      ::close(fd);
      // A child left behind makes this fail too, but the child's error came first and is the one
      // kept.
      if (::unlinkat(dir, name.c_str(), AT_REMOVEDIR) != 0 && errno != ENOENT)
        fail(shown, std::strerror(errno));
      return;
    }
    if (::unlinkat(dir, name.c_str(), 0) != 0 && errno != ENOENT) fail(shown, std::strerror(errno));
  }
};

}  // namespace

util::Result<void> remove_at(int dir, const std::string& name, dev_t dev, const std::string& shown) {
  Remover r{dev, std::nullopt};
  r.remove(dir, name, shown);
  if (r.first) return util::fail(*r.first);
  return {};
}

}  // namespace disk
