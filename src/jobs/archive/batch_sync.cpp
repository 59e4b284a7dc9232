/*
 * Splits the making of a copy from its flush: write() notes the device each copy lands on, flush()
 * queues a group, and durable() runs on the queue's thread, flushing device by device and then
 * reading back. Both sides share the table of watched file systems under mutex_, which is released
 * before the slow disk calls of durable().
 */
#include "jobs/archive/batch_sync.hpp"

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <thread>

#include "util/private_dirs.hpp"
#include "util/unique_path.hpp"

namespace jobs {
namespace {

constexpr std::size_t kReaders = 8;

// syncfs has reported write-back errors since Linux 5.8; before, it answered 0 whatever happened.
bool syncfs_reports_errors() {
  static const bool reports = [] {
    utsname u{};
    int major = 0, minor = 0;
    // A release of "6.1.0-13-amd64" reads as 6 and 1 and passes; "5.4.0" does not. One that cannot
    // be read counts as too old, which leads to an fsync per file.
    if (::uname(&u) != 0 || std::sscanf(u.release, "%d.%d", &major, &minor) != 2) return false;
    return major > 5 || (major == 5 && minor >= 8);
  }();
  return reports;
}

util::Result<void> fsync_file(const std::filesystem::path& path) {
  // A read-only descriptor is enough for fsync; a symbolic link in the file's place fails the open
  // instead of being followed.
  util::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  if (!fd) return util::fail(util::file_error(errno, path));
  if (::fsync(fd.get()) != 0) return util::fail(util::write_error(path, errno));
  return {};
}

}  // namespace

bool syncfs_covers(int folder_fd) {
  struct statfs fs {};
  if (::fstatfs(folder_fd, &fs) != 0) return false;
  // Network and FUSE file systems are left out: their syncfs need not reach the server's disk.
  switch (static_cast<unsigned long>(fs.f_type)) {
    case EXT4_SUPER_MAGIC:  // ext2 and ext3 too
    case XFS_SUPER_MAGIC:
    case BTRFS_SUPER_MAGIC:
      return syncfs_reports_errors();
    default:
      return false;
  }
}

BatchSync::BatchSync() : queue_(1, [this](std::vector<WrittenCopy>& group) { return durable(group); }) {}

util::Result<dev_t> BatchSync::watch(const std::filesystem::path& folder) {
  std::lock_guard lock(mutex_);
  // A repeat of the last folder skips the stat and the lookup.
  if (folder == last_folder_) return last_device_;
  struct stat st {};
  if (::stat(folder.c_str(), &st) != 0) return util::fail(util::write_error(folder, errno));
  if (!file_systems_.contains(st.st_dev)) {
    // Opened before any copy on it is made: its syncfs then reports every later failed write-back.
    util::UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd && !syncfs_covers(fd.get())) fd.reset();
    // Stored even without a descriptor, so a device is probed once. Entries are never replaced or
    // erased, which lets durable() use a descriptor after releasing the lock.
    file_systems_[st.st_dev] = FileSystem{std::move(fd)};
  }
  last_folder_ = folder;
  last_device_ = st.st_dev;
  return st.st_dev;
}

util::Result<WrittenCopy> BatchSync::write(const std::filesystem::path& folder, std::string_view name,
                                           std::string_view bytes, FolderFlush& pending, SameBytes same) {
  auto device = watch(folder);
  if (!device) return util::fail(device.error());
  auto copy = write_copy(folder, name, bytes, pending, same);
  if (!copy) return util::fail(copy.error());
  return WrittenCopy{std::move(copy->path), copy->size, std::move(copy->digest), *device, copy->existing};
}

std::future<std::vector<util::Result<void>>> BatchSync::flush(std::vector<WrittenCopy> group) {
  return queue_.submit(std::move(group));
}

std::vector<util::Result<void>> BatchSync::durable(const std::vector<WrittenCopy>& group) {
  std::vector<util::Result<void>> out(group.size());
  std::map<dev_t, std::vector<std::size_t>> by_device;
  // Indices keep the answers in the group's order when it spans devices: copies on A, B, A give A
  // {0, 2} and B {1}.
  for (std::size_t i = 0; i < group.size(); ++i) by_device[group[i].device].push_back(i);
  for (const auto& [device, copies] : by_device) {
    int fd = -1;
    {
      std::lock_guard lock(mutex_);
      const auto it = file_systems_.find(device);
      if (syncfs_trusted_ && it != file_systems_.end() && it->second.fd) fd = it->second.fd.get();
    }
    if (fd >= 0 && ::syncfs(fd) == 0) {
      for (std::size_t i : copies)
        if (group[i].existing) out[i] = fsync_file(group[i].path);
      continue;
    }
    if (fd >= 0) {
      std::lock_guard lock(mutex_);
      syncfs_trusted_ = false;
    }
    for (std::size_t i : copies) out[i] = fsync_file(group[i].path);
  }
  // Read back on several threads: each file's pages were dropped, so they come from the disk.
  std::atomic<std::size_t> next{0};
  auto check = [&] {
    // The atomic counter hands each index to one thread, so the slots of `out` need no lock. A
    // copy whose flush failed keeps that error and is not read.
    for (std::size_t i; (i = next++) < group.size();)
      if (out[i]) out[i] = check_flushed(group[i].path, group[i].size, group[i].digest);
  };
  {
    std::vector<std::jthread> readers;
    // This thread reads too: 3 copies start 2 readers, 1000 start 7, and an empty group none.
    for (std::size_t t = 1; t < std::min(kReaders, group.size()); ++t) readers.emplace_back(check);
    check();
  }  // joined
  return out;
}

}  // namespace jobs
