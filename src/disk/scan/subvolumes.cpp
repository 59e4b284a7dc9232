/*
 * Recognises btrfs subvolumes from open folders and decides, folder by folder, whether a walk goes
 * into them. The constructor records what the starting points show, and those sets do not change
 * afterwards. During the walk, walks() checks each listed folder against them and notes the
 * devices of the snapshots it lets through, which in_snapshot() then looks up. That last set is
 * the only one written while threads run, hence the mutex.
 */
#include "disk/scan/subvolumes.hpp"

#include <linux/btrfs.h>
#include <linux/btrfs_tree.h>
#include <linux/magic.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/vfs.h>

#include <algorithm>
#include <iterator>

namespace disk {

namespace {

// Every subvolume's own root folder has this inode number; no other folder of it does.
constexpr std::uint64_t kSubvolumeRootIno = 256;

bool is_btrfs(int fd) {
  struct statfs fs;
  return ::fstatfs(fd, &fs) == 0 && static_cast<unsigned long>(fs.f_type) == BTRFS_SUPER_MAGIC;
}

bool any_byte(const __u8 (&uuid)[BTRFS_UUID_SIZE]) {
  return std::any_of(std::begin(uuid), std::end(uuid), [](__u8 b) { return b != 0; });
}

bool read_only_snapshot(int fd) {
  btrfs_ioctl_get_subvol_info_args info{};
  // When this call works, being read-only is not enough: a subvolume with neither a parent nor a
  // received UUID is not taken for a snapshot.
  if (::ioctl(fd, BTRFS_IOC_GET_SUBVOL_INFO, &info) == 0)
    return (info.flags & BTRFS_ROOT_SUBVOL_RDONLY) &&
           (any_byte(info.parent_uuid) || any_byte(info.received_uuid));
  // Kernels before 4.18 tell only that it is read-only.
  __u64 flags = 0;
  return ::ioctl(fd, BTRFS_IOC_SUBVOL_GETFLAGS, &flags) == 0 && (flags & BTRFS_SUBVOL_RDONLY);
}

}  // namespace

std::optional<Subvolume> subvolume_at(int fd, bool any_folder) {
  struct stat st;
  // Other filesystems can use inode 256 too, so the number alone proves nothing and the filesystem
  // type is checked as well.
  if (::fstat(fd, &st) != 0 || (!any_folder && st.st_ino != kSubvolumeRootIno) || !is_btrfs(fd))
    return std::nullopt;
  return Subvolume{static_cast<std::uint64_t>(st.st_dev), st.st_ino == kSubvolumeRootIno,
                   read_only_snapshot(fd)};
}

std::optional<std::uint64_t> subvolume_root_dev(const char* path) {
  struct stat st;
  struct statfs fs;
  if (::stat(path, &st) != 0 || st.st_ino != kSubvolumeRootIno || ::statfs(path, &fs) != 0 ||
      static_cast<unsigned long>(fs.f_type) != BTRFS_SUPER_MAGIC)
    return std::nullopt;
  return static_cast<std::uint64_t>(st.st_dev);
}

SubvolumeWalk::SubvolumeWalk(const std::vector<std::string>& starts, bool computer)
    : computer_(computer), starts_(starts.begin(), starts.end()) {
  for (const std::string& s : starts) {
    if (auto dev = subvolume_root_dev(s.c_str())) whole_.insert(*dev);
    if (struct stat st; ::stat(s.c_str(), &st) == 0)
      start_folders_.emplace(static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino));
  }
}

bool SubvolumeWalk::walks(const WalkBatch& batch) {
  if (starts_.empty() || batch.fd < 0) return true;
  const bool start = starts_.contains(batch.dir);
  // The same folder reached by another path has a start's device and inode. The start itself is
  // exempt, or it would leave itself out.
  if (struct stat st;
      !start && ::fstat(batch.fd, &st) == 0 &&
      start_folders_.contains({static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)}))
    return false;
  // A start may lie below its subvolume's root, so any folder is accepted for it; otherwise a
  // start inside a snapshot would go unnoticed.
  const std::optional<Subvolume> s = subvolume_at(batch.fd, start);
  if (!s) return true;
  if (!start && whole_.contains(s->dev)) return false;
  if (!s->snapshot) return true;
  if (computer_ && !start) return false;
  std::lock_guard lock(mutex_);
  snapshots_.insert(s->dev);
  any_snapshot_.store(true);
  return true;
}

bool SubvolumeWalk::in_snapshot(std::uint64_t dev) {
  // Spares the lock until a first snapshot is recorded.
  if (!any_snapshot_.load()) return false;
  std::lock_guard lock(mutex_);
  return snapshots_.contains(dev);
}

}  // namespace disk
