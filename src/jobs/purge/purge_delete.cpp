#include "jobs/purge/purge_delete.hpp"

#include <algorithm>
#include <iterator>
#include <map>
#include <string_view>
#include <utility>

#include "jobs/purge/trash_map.hpp"

namespace jobs {

TrashDeleter::TrashDeleter(SideSession& session, std::string trash)
    : session_(session), trash_(std::move(trash)), thread_([this] { run(); }) {}

void TrashDeleter::expect(std::uint32_t uidvalidity) {
  std::lock_guard lock(mutex_);
  uidvalidity_ = uidvalidity;
}

TrashDeleter::~TrashDeleter() { stop(); }

void TrashDeleter::stop() {
  {
    std::lock_guard lock(mutex_);
    finishing_ = true;
    waiting_.clear();
  }
  changed_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void TrashDeleter::add(std::uint32_t uid, HeldProof proof) {
  {
    std::lock_guard lock(mutex_);
    waiting_.emplace_back(uid, std::move(proof));
  }
  changed_.notify_all();
}

util::Result<void> TrashDeleter::finish(const Gone& gone) {
  std::unique_lock lock(mutex_);
  finishing_ = true;
  changed_.notify_all();
  for (;;) {
    const auto done = [this] { return !failure_ || (waiting_.empty() && !busy_); };
    changed_.wait(lock, [&] { return done() || !unsaid_.empty(); });
    if (done()) break;
    const std::vector<std::uint32_t> said = std::exchange(unsaid_, {});
    if (!gone) continue;
    lock.unlock();
    gone(said);
    lock.lock();
  }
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
    const std::size_t n = std::min(waiting_.size(), kDeleteChunk);
    Handed chunk(std::make_move_iterator(waiting_.begin()),
                 std::make_move_iterator(waiting_.begin() + static_cast<std::ptrdiff_t>(n)));
    waiting_.erase(waiting_.begin(), waiting_.begin() + static_cast<std::ptrdiff_t>(n));
    busy_ = true;
    const std::uint32_t uidvalidity = uidvalidity_;
    lock.unlock();
    std::vector<std::uint32_t> went, not_held;
    auto done = ready ? delete_chunk(chunk, uidvalidity, went, not_held) : ready;
    lock.lock();
    busy_ = false;
    went_.insert(went.begin(), went.end());
    unsaid_.insert(unsaid_.end(), went.begin(), went.end());
    not_held_.insert(not_held.begin(), not_held.end());
    if (!done) failure_ = std::move(done);
    changed_.notify_all();
  }
}

util::Result<void> TrashDeleter::delete_chunk(const Handed& chunk, std::uint32_t uidvalidity,
                                              std::vector<std::uint32_t>& went,
                                              std::vector<std::uint32_t>& not_held) {
  std::vector<std::uint32_t> uids;
  std::map<std::uint32_t, const HeldProof*> proven;
  for (const auto& [uid, proof] : chunk) {
    uids.push_back(uid);
    proven[uid] = &proof;
  }
  return session_.with(trash_, [&](imap_src::ImapConn& conn) -> util::Result<void> {
    auto held =
        conn.holds(uidvalidity, uids, [&](std::uint32_t uid, std::uint32_t size, std::string_view header) {
          auto it = proven.find(uid);
          return it != proven.end() && proves(*it->second, size, header);
        });
    if (!held) return util::fail(held.error().error());
    const std::set<std::uint32_t> holding(held->begin(), held->end());
    for (auto uid : uids)
      if (!holding.contains(uid)) not_held.push_back(uid);
    auto deleted = conn.delete_uids(uidvalidity, *held);
    if (!deleted) {
      went = deleted.error().went;
      return util::fail(deleted.error().error());
    }
    went = std::move(*deleted);
    return {};
  });
}

}  // namespace jobs
