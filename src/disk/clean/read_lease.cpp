#include "disk/clean/read_lease.hpp"

#include <fcntl.h>
#include <linux/magic.h>
#include <signal.h>
#include <sys/statfs.h>

#include <cerrno>

namespace disk {

namespace {

// Local disk and memory file systems: every write to them goes through this system.
bool every_write_seen(int fd) {
  constexpr long kNtfs3 = 0x7366746e, kBcachefs = 0xca451a4e;
  struct statfs fs;
  if (::fstatfs(fd, &fs) != 0) return false;
  switch (static_cast<long>(fs.f_type)) {
    case EXT4_SUPER_MAGIC:
    case BTRFS_SUPER_MAGIC:
    case XFS_SUPER_MAGIC:
    case F2FS_SUPER_MAGIC:
    case MSDOS_SUPER_MAGIC:
    case EXFAT_SUPER_MAGIC:
    case TMPFS_MAGIC:
    case kNtfs3:
    case kBcachefs:
      return true;
    default:
      return false;
  }
}

}  // namespace

Lease take_read_lease(int fd) {
  // The break's signal is one whose default is to be ignored (SIGIO's ends the process).
  if (::fcntl(fd, F_SETSIG, SIGURG) != 0) return Lease::None;
  if (::fcntl(fd, F_SETLEASE, F_RDLCK) != 0) return errno == EAGAIN ? Lease::Refused : Lease::None;
  return every_write_seen(fd) ? Lease::Proving : Lease::Held;
}

bool lease_unbroken(int fd) { return ::fcntl(fd, F_GETLEASE) == F_RDLCK; }

}  // namespace disk
