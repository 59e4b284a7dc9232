#pragma once
// Copies made durable by the group rather than one by one: written with no flush of their own,
// then one syncfs of the file system that holds them, then each read back and compared. The
// file system's flush is used only where it is known to write back every file's data, the folder
// entries and the journal and to report a failed write-back (ext2/3/4, XFS, Btrfs on Linux 5.8
// or later); elsewhere each file gets its own fsync. A failed syncfs says that some write-back on
// that file system failed, not which: the group's files are then flushed one by one, and so is
// every later group of the run, since the failure it reported may belong to a file written
// while it ran.
#include <sys/types.h>

#include <filesystem>
#include <future>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "jobs/write_verified.hpp"
#include "util/error.hpp"
#include "util/unique_fd.hpp"
#include "util/work_queue.hpp"

namespace jobs {

// A copy written and closed, not yet flushed nor read back.
struct WrittenCopy {
  std::filesystem::path path;
  std::size_t size = 0;
  std::string digest;  // SHA-256 of the bytes written, raw
  dev_t device = 0;    // the file system that holds it
  // Taken from an earlier run: a failed write-back of it may predate the watch, so it gets its
  // own fsync (which reports it) besides the group's flush.
  bool existing = false;
};

class BatchSync {
 public:
  BatchSync();  // destroyed, it finishes the groups queued
  BatchSync(const BatchSync&) = delete;
  BatchSync& operator=(const BatchSync&) = delete;

  // jobs::write_copy with no flush: the file system that holds `folder` is watched from before
  // the copy is made, so that a failed write-back of it reaches the group's syncfs.
  util::Result<WrittenCopy> write(const std::filesystem::path& folder, std::string_view name,
                                  std::string_view bytes, FolderFlush& pending, SameBytes same);

  // Flushes the group's copies and reads each back, on a thread of this object's, groups in the
  // order given: for each copy in order, success or the errors of write_verified.
  std::future<std::vector<util::Result<void>>> flush(std::vector<WrittenCopy> group);

 private:
  struct FileSystem {
    util::UniqueFd fd;  // open on a folder of it since before its first copy; none: fsync each file
  };
  util::Result<dev_t> watch(const std::filesystem::path& folder);
  std::vector<util::Result<void>> durable(const std::vector<WrittenCopy>& group);

  std::mutex mutex_;  // the fields below
  std::map<dev_t, FileSystem> file_systems_;
  bool syncfs_trusted_ = true;  // false once a syncfs failed in this run
  std::filesystem::path last_folder_;
  dev_t last_device_ = 0;

  // Last: its thread ends before the fields above go.
  util::WorkQueue<std::vector<WrittenCopy>, std::vector<util::Result<void>>> queue_;
};

// True when syncfs of a file system of this type, on this kernel, writes back every file's data
// and metadata with the journal and reports a failed write-back.
bool syncfs_covers(int folder_fd);

}  // namespace jobs
