#include "jobs/purge/purge_delete.hpp"

#include <algorithm>

#include "jobs/purge/trash_map.hpp"

namespace jobs {

TrashDeleter::TrashDeleter(SideSession& session, std::string trash)
    : session_(session), trash_(std::move(trash)), thread_([this] { run(); }) {}

void TrashDeleter::expect(std::uint32_t uidvalidity) {
  std::lock_guard lock(mutex_);
  uidvalidity_ = uidvalidity;
}

TrashDeleter::~TrashDeleter() {
  {
    std::lock_guard lock(mutex_);
    finishing_ = true;
    waiting_.clear();
  }
  changed_.notify_all();
  thread_.join();
}

void TrashDeleter::add(std::uint32_t uid) {
  {
    std::lock_guard lock(mutex_);
    waiting_.push_back(uid);
  }
  changed_.notify_all();
}

util::Result<void> TrashDeleter::finish() {
  std::unique_lock lock(mutex_);
  finishing_ = true;
  changed_.notify_all();
  changed_.wait(lock, [this] { return !failure_ || (waiting_.empty() && !busy_); });
  return failure_;
}

void TrashDeleter::run() {
  // Selected while the Trash is read, before the first UID comes; a failure counts only once there
  // is something to delete.
  const auto ready = session_.with(trash_, [](imap_src::ImapConn&) -> util::Result<void> { return {}; });
  std::unique_lock lock(mutex_);
  while (failure_) {
    // Whole chunks: each UID EXPUNGE costs the server a pass over the folder, however few it takes.
    changed_.wait(lock, [this] { return finishing_ || waiting_.size() >= kDeleteChunk; });
    if (waiting_.empty()) break;  // finishing, nothing left
    std::vector<std::uint32_t> chunk;
    const std::size_t n = std::min(waiting_.size(), kDeleteChunk);
    chunk.assign(waiting_.begin(), waiting_.begin() + static_cast<std::ptrdiff_t>(n));
    waiting_.erase(waiting_.begin(), waiting_.begin() + static_cast<std::ptrdiff_t>(n));
    busy_ = true;
    const std::uint32_t uidvalidity = uidvalidity_;
    lock.unlock();
    std::vector<std::uint32_t> went;
    auto done = ready ? delete_chunk(chunk, uidvalidity, went) : ready;
    lock.lock();
    busy_ = false;
    went_.insert(went.begin(), went.end());
    if (!done) failure_ = std::move(done);
    changed_.notify_all();
  }
}

util::Result<void> TrashDeleter::delete_chunk(const std::vector<std::uint32_t>& uids,
                                              std::uint32_t uidvalidity, std::vector<std::uint32_t>& went) {
  return session_.with(trash_, [&](imap_src::ImapConn& conn) -> util::Result<void> {
    auto deleted = conn.delete_uids(uidvalidity, uids);
    if (!deleted) {
      went = deleted.error().went;
      return util::fail(deleted.error().error());
    }
    went = std::move(*deleted);
    return {};
  });
}

}  // namespace jobs
