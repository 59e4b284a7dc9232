#include "disk/clean/acted_path.hpp"

#include <fcntl.h>
#include <limits.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "disk/clean/protection.hpp"
#include "disk/places.hpp"

namespace disk {

namespace {

// Absolute, with no empty, "." or ".." component and no NUL byte.
bool canonical_form(std::string_view path) {
  if (path.empty() || path.front() != '/' || path.find('\0') != std::string_view::npos) return false;
  std::size_t i = 1;
  while (i <= path.size()) {
    std::size_t end = path.find('/', i);
    if (end == std::string_view::npos) end = path.size();
    std::string_view part = path.substr(i, end - i);
    if (part.empty() || part == "." || part == "..") return false;
    i = end + 1;
  }
  return true;
}

std::optional<std::string> real_home(const std::optional<std::string>& home) {
  if (!home || home->find('\0') != std::string::npos) return std::nullopt;
  char* r = ::realpath(home->c_str(), nullptr);
  if (!r) return home;
  std::string out(r);
  std::free(r);
  return out;
}

// One component below `dir`, a folder, following no link.
int open_component(int dir, const std::string& name) {
  open_how how{};
  how.flags = O_PATH | O_DIRECTORY | O_CLOEXEC;
  how.resolve = RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS | RESOLVE_BENEATH;
  long fd = ::syscall(SYS_openat2, dir, name.c_str(), &how, sizeof how);
  if (fd < 0 && errno == ENOSYS)
    return ::openat(dir, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  return static_cast<int>(fd);
}

// An entry that an overlay shows from a lower folder only: deleting it writes a whiteout in the
// upper folder and the bytes stay.
bool only_in_lower_layer(const Mount& m, const std::string& real) {
  const std::optional<std::string> upper = seen_upper_path(m, real);
  struct stat st;
  return upper && ::lstat(upper->c_str(), &st) != 0 && errno == ENOENT;
}

}  // namespace

std::optional<std::string> path_of(int fd) {
  char buf[PATH_MAX + 1];
  std::string link = "/proc/self/fd/" + std::to_string(fd);
  ssize_t n = ::readlink(link.c_str(), buf, PATH_MAX);
  if (n <= 0 || buf[0] != '/') return std::nullopt;
  return std::string(buf, static_cast<std::size_t>(n));
}

std::optional<std::string> seen_upper_path(const Mount& m, std::string_view real) {
  std::optional<std::string> upper = upper_path(m, real);
  struct stat st;
  if (!upper || ::stat(m.upper.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return std::nullopt;
  return upper;
}

FileId id_of(const struct stat& st) {
  return {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

std::uint64_t mount_id_of(int fd) {
  struct statx sx {};
  if (::statx(fd, "", AT_EMPTY_PATH, STATX_MNT_ID, &sx) != 0 || !(sx.stx_mask & STATX_MNT_ID)) return 0;
  return sx.stx_mnt_id;
}

bool is_mount_point(int dir, const std::string& name) {
  struct statx sx {};
  if (::statx(dir, name.c_str(), AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT, STATX_INO, &sx) != 0) return false;
  if (sx.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) return (sx.stx_attributes & STATX_ATTR_MOUNT_ROOT) != 0;
  // Older kernels: another device than the folder that holds it.
  struct stat parent;
  if (::fstat(dir, &parent) != 0) return false;
  return sx.stx_dev_major != major(parent.st_dev) || sx.stx_dev_minor != minor(parent.st_dev);
}

bool leads_nowhere(int err) {
  return err == ENOENT || err == ENOTDIR || err == ELOOP || err == ENAMETOOLONG || err == EACCES;
}

std::optional<std::string> judge_place(int parent, const std::string& real, const std::string& name,
                                       const std::optional<std::string>& home) {
  const std::optional<std::string> rhome = real_home(home);
  if (auto r = protected_reason(real, rhome)) return r;
  const MountTable table = read_mounts();
  const std::size_t slash = real.rfind('/');
  const std::string folder = slash == 0 ? "/" : real.substr(0, slash);
  const Mount* m = table.by_id(static_cast<int>(mount_id_of(parent)));
  if (!m) m = table.holding(folder);
  // Every path that shows the same place: a bind or a FUSE view of a protected folder is that folder.
  // Through a union view, every folder that holds it is judged.
  const std::vector<Region> places = m ? places_in(table, *m, real) : std::vector<Region>{};
  for (const Region& shown : places) {
    if (unknown_place(shown)) return kUnknownView;
    for (const std::string& place : paths_to(table, shown))
      if (auto r = protected_reason(place, rhome)) return r;
    // A mount whose folder lies inside this place shows part of it elsewhere: deleting this takes
    // what that mount shows (a /var or /home bound from a folder of a data disk, an overlay's
    // lower folder).
    for (const Mount& o : table.mounts)
      for (const Region& part : shown_by(table, o))
        if (contains(shown, part))
          if (auto r = protected_reason(o.point, rhome)) return r;
  }
  // A view that cannot be told mounted on a protected folder may show it from any folder: a
  // folder deleted whole may be the one.
  if (struct stat st; ::fstatat(parent, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || S_ISDIR(st.st_mode))
    for (const Mount& o : table.mounts)
      if (std::ranges::any_of(shown_by(table, o), unknown_place))
        if (auto r = protected_reason(o.point, rhome)) return r;
  if (is_mount_point(parent, name)) return kMountPoint;
  if (m && only_in_lower_layer(*m, real)) return kLowerLayerOnly;
  return std::nullopt;
}

namespace {

std::unexpected<TargetError> refusal(std::string reason) {
  return std::unexpected(TargetError{TargetError::Refused, std::move(reason)});
}

// Opens the parent of an absolute, canonical `path`, and names what it opened.
std::expected<Target, TargetError> open_parent_of(std::string_view path) {
  if (path.empty() || path.front() != '/') return refusal(kNotAbsolute);
  if (!canonical_form(path)) return refusal(kNotCanonical);
  const std::size_t slash = path.rfind('/');
  const std::string parent = slash == 0 ? "/" : std::string(path.substr(0, slash));
  Target t;
  t.name = std::string(path.substr(slash + 1));
  t.parent = util::UniqueFd(::open(parent.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!t.parent) return std::unexpected(TargetError{TargetError::Unreachable, std::strerror(errno)});
  auto opened = path_of(t.parent.get());
  if (!opened) return refusal(kNotCanonical);
  t.real = *opened == "/" ? "/" + t.name : *opened + "/" + t.name;
  return t;
}

std::expected<Checked, TargetError> checked_of(std::expected<Target, TargetError> target) {
  if (!target) return std::unexpected(target.error());
  struct stat parent, st;
  if (::fstat(target->parent.get(), &parent) != 0 ||
      ::fstatat(target->parent.get(), target->name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
    return std::unexpected(TargetError{TargetError::Unreachable, std::strerror(errno)});
  return Checked{target->real, id_of(parent), id_of(st)};
}

}  // namespace

std::expected<Target, TargetError> open_target(std::string_view path,
                                               const std::optional<std::string>& home) {
  if (auto r = protected_reason(path, home)) return refusal(*r);
  auto t = open_parent_of(path);
  if (!t) return t;
  if (auto r = judge_place(t->parent.get(), t->real, t->name, home)) return refusal(*r);
  return t;
}

std::expected<Checked, TargetError> check_target(std::string_view path,
                                                 const std::optional<std::string>& home) {
  return checked_of(open_target(path, home));
}

std::expected<Checked, TargetError> locate_target(std::string_view path) {
  return checked_of(open_parent_of(path));
}

std::expected<util::UniqueFd, int> open_parent_nofollow(std::string_view real) {
  if (!canonical_form(real)) return std::unexpected(EINVAL);
  util::UniqueFd at(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!at) return std::unexpected(errno);
  std::size_t i = 1;
  const std::size_t last = real.rfind('/');
  while (i < last) {
    std::size_t end = real.find('/', i);
    util::UniqueFd next(open_component(at.get(), std::string(real.substr(i, end - i))));
    if (!next) return std::unexpected(errno);
    at = std::move(next);
    i = end + 1;
  }
  return at;
}

}  // namespace disk
