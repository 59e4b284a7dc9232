#pragma once
// The process-wide state every command and the scheduler share.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "db/locked.hpp"
#include "disk/clean/duplicates.hpp"
#include "disk/disk_index.hpp"
#include "util/json.hpp"

namespace app {

// Folders and build facts sent to the interface; filled once by the setup hook.
struct AppPaths {
  std::string data_dir;
  std::string backup_dir;
  std::string attachments_dir;
  std::string archive_dir;
  std::string home_dir;
  std::string platform;
  std::string version;
  std::int64_t build_ts = 0;
};
util::Json to_json(const AppPaths& p);

// The last result of a disk job. It never changes once made: the next job puts a new one in its
// place, so readers copy the pointer under the lock and read it without holding it.
template <class T>
class LastResult {
 public:
  // Empty until the first job has ended.
  std::shared_ptr<const T> current() {
    std::lock_guard lock(mutex_);
    return value_;
  }
  // Puts `fresh` in place and hands back the one it replaces, to be let go outside the lock.
  std::shared_ptr<const T> replace(std::shared_ptr<const T> fresh) {
    std::lock_guard lock(mutex_);
    value_.swap(fresh);
    return fresh;
  }

 private:
  std::mutex mutex_;
  std::shared_ptr<const T> value_;
};

// The index of the last disk scan.
using DiskSlot = LastResult<disk::DiskIndex>;
// The groups of the last duplicate search, with what it read of each file: a clean started from
// the duplicates list checks the copies it keeps against them.
using DupSlot = LastResult<std::vector<disk::DupGroup>>;

struct AppState {
  std::shared_ptr<db::Locked> db;
  std::shared_ptr<std::atomic<bool>> cancel = std::make_shared<std::atomic<bool>>(false);
  std::shared_ptr<std::atomic<bool>> busy = std::make_shared<std::atomic<bool>>(false);
  std::shared_ptr<DiskSlot> disk = std::make_shared<DiskSlot>();
  std::shared_ptr<DupSlot> dups = std::make_shared<DupSlot>();
  // Held by the clean of the disk that runs (a deletion, emptying the Trash): one at a time, so
  // that no clean removes what another one's check relied on. Apart from the jobs' slot.
  std::shared_ptr<std::mutex> cleaning = std::make_shared<std::mutex>();
  AppPaths paths;
};

}  // namespace app
