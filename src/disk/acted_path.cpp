/*
 * Turns a path text into an opened parent folder and an entry name that a deletion can act on, or
 * into an error. open_target applies the protection rules twice, to the text as given and to the
 * path read back from the opened descriptor, because a link among the folders can lead elsewhere.
 * The mount check comes last and looks the name up through that same descriptor.
 */
#include "disk/acted_path.hpp"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "disk/protection.hpp"

namespace disk {

namespace {

// Absolute, with no empty, "." or ".." component and no NUL byte.
bool canonical_form(std::string_view path) {
  if (path.find('\0') != std::string_view::npos) return false;
  // Starts after the leading '/', which the caller has already checked. With `<=` a trailing slash
  // still yields a last, empty part, so "/a/" and "/" both fail.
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

// The path of an open folder as the system knows it (no links, no "..").
std::optional<std::string> path_of(int fd) {
  char buf[PATH_MAX + 1];
  std::string link = "/proc/self/fd/" + std::to_string(fd);
  ssize_t n = ::readlink(link.c_str(), buf, PATH_MAX);
  if (n <= 0 || buf[0] != '/') return std::nullopt;
  return std::string(buf, static_cast<std::size_t>(n));
}

std::optional<std::string> real_home(const std::optional<std::string>& home) {
  if (!home || home->find('\0') != std::string::npos) return std::nullopt;
  char* r = ::realpath(home->c_str(), nullptr);
  // A home that does not resolve is kept as given rather than dropped.
  if (!r) return home;
  std::string out(r);
  std::free(r);
  return out;
}

}  // namespace

bool is_mount_point(int dir, const std::string& name) {
  struct statx sx {};
  if (::statx(dir, name.c_str(), AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT, STATX_INO, &sx) != 0) return false;
  // The mask tells whether the kernel reports this attribute at all; without that, a clear bit
  // would prove nothing.
  if (sx.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) return (sx.stx_attributes & STATX_ATTR_MOUNT_ROOT) != 0;
  // Older kernels: another device than the folder that holds it.
  struct stat parent;
  if (::fstat(dir, &parent) != 0) return false;
  return sx.stx_dev_major != major(parent.st_dev) || sx.stx_dev_minor != minor(parent.st_dev);
}

std::expected<Target, TargetError> open_target(std::string_view path,
                                               const std::optional<std::string>& home) {
  auto refuse = [](std::string reason) {
    return std::unexpected(TargetError{TargetError::Refused, std::move(reason)});
  };
  if (auto r = protected_reason(path, home)) return refuse(*r);
  if (path.empty() || path.front() != '/') return refuse(kNotAbsolute);
  if (!canonical_form(path)) return refuse(kNotCanonical);

  const std::size_t slash = path.rfind('/');
  const std::string parent = slash == 0 ? "/" : std::string(path.substr(0, slash));
  Target t;
  t.name = std::string(path.substr(slash + 1));
  t.parent = util::UniqueFd(::open(parent.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!t.parent) return std::unexpected(TargetError{TargetError::Unreachable, std::strerror(errno)});
  auto opened = path_of(t.parent.get());
  if (!opened) return refuse(kNotCanonical);
  t.real = *opened == "/" ? "/" + t.name : *opened + "/" + t.name;
  // If /home/u/l links to /etc, "/home/u/l/x" opens /etc and `real` is "/etc/x"; that is judged
  // here, against a home with its links resolved too.
  if (auto r = protected_reason(t.real, real_home(home))) return refuse(*r);
  if (is_mount_point(t.parent.get(), t.name)) return refuse(kMountPoint);
  return t;
}

}  // namespace disk
