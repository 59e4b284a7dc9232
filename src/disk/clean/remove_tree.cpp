#include "disk/clean/remove_tree.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "disk/extents.hpp"

namespace disk {

namespace {

constexpr unsigned kWanted = STATX_TYPE | STATX_INO | STATX_SIZE | STATX_BLOCKS | STATX_NLINK | STATX_MNT_ID;

FileId id_of(const struct statx& sx) {
  return {static_cast<std::uint64_t>(makedev(sx.stx_dev_major, sx.stx_dev_minor)), sx.stx_ino};
}

// What an overlay keeps of a folder in its upper folder: a removal through an overlay frees the
// bytes of the files there; one the overlay shows from a lower folder only is hidden, not freed.
struct Upper {
  bool counts_all = true;  // not on an overlay, or its upper folder is not seen from here
  util::UniqueFd fd;       // the folder in the upper folder (O_PATH); none: nothing of it there

  Upper below(const std::string& name) const {
    Upper child{counts_all, {}};
    if (fd)
      child.fd =
          util::UniqueFd(::openat(fd.get(), name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    return child;
  }
  bool frees(const std::string& name) const {
    struct stat st;
    return counts_all ||
           (fd && ::fstatat(fd.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode));
  }
};

Upper upper_of(int dir) {
  struct statfs fs;
  if (::fstatfs(dir, &fs) != 0 || fs.f_type != OVERLAYFS_SUPER_MAGIC) return {};
  const MountTable table = read_mounts();
  const Mount* m = table.by_id(static_cast<int>(mount_id_of(dir)));
  const std::optional<std::string> path = path_of(dir);
  std::optional<std::string> upper;
  if (m && path) upper = seen_upper_path(*m, *path);
  if (!upper) return {};
  Upper out{false, util::UniqueFd(::open(upper->c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC))};
  if (!out.fd && errno != ENOENT) return {};
  return out;
}

struct Remover {
  std::uint64_t top_mount = 0;  // 0: the system gives no mount ids, devices are compared
  std::uint64_t top_dev = 0;
  bool matters = false;  // its file system may share or encode files' extents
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

  void remove(int dir, const std::string& name, const std::string& shown, std::optional<FileId> expected,
              const Upper& upper) {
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
      const Upper inner = upper.below(name);
      for (const std::string& n : names_in(fd.get(), shown))
        remove(fd.get(), n, shown + "/" + n, std::nullopt, inner);
      fd.reset();
      if (::unlinkat(dir, name.c_str(), AT_REMOVEDIR) != 0 && errno != ENOENT)
        fail(shown, std::strerror(errno));
      return;
    }
    // Its bytes are freed only when this was its last name, and only those no other file holds.
    const Freed freed = upper.frees(name) && S_ISREG(sx.stx_mode) && sx.stx_nlink <= 1
                            ? own_bytes_at(dir, name, sx)
                            : Freed{};
    if (::unlinkat(dir, name.c_str(), 0) != 0) {
      if (errno != ENOENT) fail(shown, std::strerror(errno));
      return;
    }
    out.bytes += freed.bytes;
    out.about = out.about || freed.about;
  }

  // What removing the regular file `name` (as `sx` saw it) gives back: its blocks, or, where files
  // may share or encode their storage, what the file system says of it.
  Freed own_bytes_at(int dir, const std::string& name, const struct statx& sx) const {
    const std::uint64_t blocks = (sx.stx_mask & STATX_BLOCKS) ? sx.stx_blocks * 512 : sx.stx_size;
    if (!matters) return {blocks, !(sx.stx_mask & STATX_BLOCKS)};
    util::UniqueFd fd(::openat(dir, name.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY));
    struct stat st;
    if (!fd || ::fstat(fd.get(), &st) != 0 || st.st_ino != sx.stx_ino) return {blocks, true};
    return own_bytes(fd.get());
  }
};

}  // namespace

Removal remove_at(int dir, const std::string& name, const std::string& shown,
                  std::optional<FileId> expected) {
  Remover r;
  r.top_mount = mount_id_of(dir);
  struct stat st;
  if (::fstat(dir, &st) == 0) r.top_dev = static_cast<std::uint64_t>(st.st_dev);
  r.matters = extents_matter(dir);
  r.remove(dir, name, shown, expected, upper_of(dir));
  return std::move(r.out);
}

}  // namespace disk
