#include "disk/clean/remove_tree.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace disk {

namespace {

constexpr unsigned kWanted = STATX_TYPE | STATX_INO | STATX_SIZE | STATX_NLINK | STATX_MNT_ID;

FileId id_of(const struct statx& sx) {
  return {static_cast<std::uint64_t>(makedev(sx.stx_dev_major, sx.stx_dev_minor)), sx.stx_ino};
}

struct Remover {
  std::uint64_t top_mount = 0;  // 0: the system gives no mount ids, devices are compared
  std::uint64_t top_dev = 0;
  Removal out;

  void fail(const std::string& shown, const std::string& why) {
    if (!out.first) out.first = util::Error(shown + ": " + why);
  }

  // Its own mount is the top's, and nothing is mounted on it.
  bool same_mount(const struct statx& sx) const {
    if ((sx.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) && (sx.stx_attributes & STATX_ATTR_MOUNT_ROOT))
      return false;
    if (top_mount != 0 && (sx.stx_mask & STATX_MNT_ID)) return sx.stx_mnt_id == top_mount;
    return id_of(sx).dev == top_dev;
  }

  // The names in an open folder (its descriptor is duplicated: closedir closes its own).
  std::vector<std::string> names_in(int fd, const std::string& shown) {
    std::vector<std::string> names;
    int copy = ::dup(fd);
    DIR* d = copy < 0 ? nullptr : ::fdopendir(copy);
    if (!d) {
      if (copy >= 0) ::close(copy);
      fail(shown, std::strerror(errno));
      return names;
    }
    errno = 0;
    while (dirent* e = ::readdir(d)) {
      std::string n(e->d_name);
      if (n != "." && n != "..") names.push_back(std::move(n));
    }
    if (errno != 0) fail(shown, std::strerror(errno));
    ::closedir(d);
    return names;
  }

  void remove(int dir, const std::string& name, const std::string& shown, std::optional<FileId> expected) {
    struct statx sx {};
    if (::statx(dir, name.c_str(), AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT, kWanted, &sx) != 0) {
      if (errno != ENOENT) fail(shown, std::strerror(errno));
      return;
    }
    if (expected && id_of(sx) != *expected) return fail(shown, kChangedWhileRemoving);
    if (!same_mount(sx)) return fail(shown, kMountLeft);
    if (S_ISDIR(sx.stx_mode)) {
      util::UniqueFd fd(::openat(dir, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
      if (!fd) return fail(shown, std::strerror(errno));
      struct statx opened {};
      // Swapped for something else, or mounted on, between the two looks: leave it.
      if (::statx(fd.get(), "", AT_EMPTY_PATH, kWanted, &opened) != 0 || id_of(opened) != id_of(sx))
        return fail(shown, kChangedWhileRemoving);
      if (!same_mount(opened)) return fail(shown, kMountLeft);
      for (const std::string& n : names_in(fd.get(), shown))
        remove(fd.get(), n, shown + "/" + n, std::nullopt);
      fd.reset();
      if (::unlinkat(dir, name.c_str(), AT_REMOVEDIR) != 0 && errno != ENOENT)
        fail(shown, std::strerror(errno));
      return;
    }
    if (::unlinkat(dir, name.c_str(), 0) != 0) {
      if (errno != ENOENT) fail(shown, std::strerror(errno));
      return;
    }
    // Its bytes are freed only when this was its last name.
    if (S_ISREG(sx.stx_mode) && sx.stx_nlink <= 1) out.bytes += sx.stx_size;
  }
};

}  // namespace

Removal remove_at(int dir, const std::string& name, const std::string& shown,
                  std::optional<FileId> expected) {
  Remover r;
  r.top_mount = mount_id_of(dir);
  struct stat st;
  if (::fstat(dir, &st) == 0) r.top_dev = static_cast<std::uint64_t>(st.st_dev);
  r.remove(dir, name, shown, expected);
  return std::move(r.out);
}

}  // namespace disk
