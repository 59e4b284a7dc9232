/*
 * Proves a local copy by reading its bytes again, either on the caller's thread or ahead of time
 * on a pool. check_backup() does the whole proof, and a step that fails gives the default answer,
 * not exact. BackupChecks queues one such proof per record at construction, and check() waits for
 * the result by record id. The queue holds pointers into the records passed in, so that vector
 * must stay in place while checks are pending.
 */
#include "jobs/purge/backup_check.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "jobs/write_verified.hpp"
#include "mime_ops/header_block.hpp"
#include "util/unique_fd.hpp"

namespace jobs {

BackupAnswer check_backup(const std::string& path, std::int64_t size,
                          const std::optional<std::string>& sha256) {
  if (!sha256 || size < 0) return {};
  // Non-blocking: a named pipe put in its place would wait for a writer; a regular file reads alike.
  util::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  if (!fd) return {};
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size != size) return {};
  // One byte more than recorded is read for: a file that grew since fstat is not the copy.
  std::string bytes(static_cast<std::size_t>(size) + 1, '\0');
  std::size_t got = 0;
  while (got < bytes.size()) {
    const ssize_t n = ::read(fd.get(), bytes.data() + got, bytes.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return {};
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  // For a recorded size of 10 the buffer holds 11 bytes: a file grown to 12 since fstat gives 11
  // here, one cut to 9 gives 9.
  if (got != static_cast<std::size_t>(size)) return {};
  bytes.resize(got);
  if (sha256_hex(bytes) != *sha256) return {};
  const std::string_view header = mime_ops::header_block(bytes);
  return {true, sha256_hex(header), static_cast<std::uint32_t>(header.size())};
}

bool backup_is_exact(const std::string& path, std::int64_t size, const std::optional<std::string>& sha256) {
  return check_backup(path, size, sha256).exact;
}

}  // namespace jobs

namespace jobs {
namespace {
constexpr std::size_t kReaders = 8;
}

BackupChecks::BackupChecks(const std::vector<db::TrashRecord>& records)
    : readers_(kReaders, [this](const db::TrashRecord*& r) {
        return dropping_ ? BackupAnswer{} : check_backup(r->backup_path, r->size, r->copy.sha256);
      }) {
  for (const auto& r : records) answers_.emplace(r.id, readers_.submit(&r).share());
}

// Checks that start from here on return at once as not exact, without opening their file.
BackupChecks::~BackupChecks() { dropping_ = true; }

BackupAnswer BackupChecks::check(const db::TrashRecord& r) {
  // A record that was not in the constructor's list is checked now, on the calling thread.
  const auto it = answers_.find(r.id);
  return it != answers_.end() ? it->second.get() : check_backup(r.backup_path, r.size, r.copy.sha256);
}

}  // namespace jobs
