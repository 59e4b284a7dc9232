#pragma once
// The process-wide state every command and the scheduler share.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "db/locked.hpp"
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

// The last disk index; the disk cleaner fills in its own type later.
struct DiskSlot {
  std::mutex mutex;
  std::shared_ptr<void> index;  // empty until a scan succeeds
};

struct AppState {
  std::shared_ptr<db::Locked> db;
  std::shared_ptr<std::atomic<bool>> cancel = std::make_shared<std::atomic<bool>>(false);
  std::shared_ptr<std::atomic<bool>> busy = std::make_shared<std::atomic<bool>>(false);
  std::shared_ptr<DiskSlot> disk = std::make_shared<DiskSlot>();
  AppPaths paths;
};

}  // namespace app
