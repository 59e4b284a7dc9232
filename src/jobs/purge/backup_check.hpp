#pragma once
// The check a destructive step makes of a local copy: the file holds exactly the bytes that were
// recorded, known by their length and SHA-256 (jobs::sha256_hex).
#include <atomic>
#include <cstdint>
#include <future>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "db/records.hpp"
#include "util/work_queue.hpp"

namespace jobs {

// What the check of a backup found: whether it holds exactly the recorded bytes and, when it does,
// the digest of its header block (mime_ops::header_block), which the message it is the copy of
// has too.
struct BackupAnswer {
  bool exact = false;
  std::string header_sha256;
  std::uint32_t header_length = 0;  // of that block: the backup's first bytes it is
};

// Whether the file at `path` (links followed) is `size` bytes long and its bytes, read again now,
// have the digest `sha256`. No digest, a missing or unreadable file: not exact.
BackupAnswer check_backup(const std::string& path, std::int64_t size,
                          const std::optional<std::string>& sha256);
bool backup_is_exact(const std::string& path, std::int64_t size, const std::optional<std::string>& sha256);

// The backups of many records checked on a few threads, all queued at once, so that the disk
// reads them while the server is asked: exact(r) waits for r's answer.
class BackupChecks {
 public:
  explicit BackupChecks(const std::vector<db::TrashRecord>& records);
  ~BackupChecks();  // the checks not begun are dropped
  BackupChecks(const BackupChecks&) = delete;
  BackupChecks& operator=(const BackupChecks&) = delete;

  // check_backup of the record's backup, read after this object was made.
  BackupAnswer check(const db::TrashRecord& r);

 private:
  std::atomic<bool> dropping_{false};
  std::unordered_map<std::int64_t, std::shared_future<BackupAnswer>> answers_;  // by record id
  util::WorkQueue<const db::TrashRecord*, BackupAnswer> readers_;               // last: ends first
};

}  // namespace jobs
