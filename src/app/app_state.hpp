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

// The index of the last disk scan. It never changes once made: a scan puts a new one in its
// place, so readers copy the pointer under the lock and read it without holding it.
struct DiskSlot {
  std::mutex mutex;
  std::shared_ptr<const disk::DiskIndex> index;  // empty until the first scan has ended

  // The index of the last scan; the lock is held only to copy the pointer (an index never
  // changes once made).
  std::shared_ptr<const disk::DiskIndex> current() {
    std::lock_guard lock(mutex);
    return index;
  }
};

// The groups of the last duplicate search, with what it read of each file: a clean started from
// the duplicates list checks the copies it keeps against them. Replaced whole by each search.
struct DupSlot {
  std::mutex mutex;
  std::shared_ptr<const std::vector<disk::DupGroup>> groups;

  std::shared_ptr<const std::vector<disk::DupGroup>> current() {
    std::lock_guard lock(mutex);
    return groups;
  }
  void replace(std::vector<disk::DupGroup> found) {
    auto made = std::make_shared<const std::vector<disk::DupGroup>>(std::move(found));
    std::lock_guard lock(mutex);
    groups = std::move(made);
  }
};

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
