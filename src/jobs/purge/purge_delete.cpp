/*
 * Passes proven UIDs from the reading thread to one worker that deletes them in chunks. expect()
 * releases the worker to select the Trash, add() fills waiting_, and finish() or stop() ends the
 * run. The mutex guards the shared state and is released during server calls, with changed_ waking
 * either side. Each chunk's outcome is merged into the result sets even when the chunk failed, and
 * the first failure leaves the rest of waiting_ undeleted.
 */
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
  {
    std::lock_guard lock(mutex_);
    uidvalidity_ = uidvalidity;
  }
  changed_.notify_all();
}

TrashDeleter::~TrashDeleter() { stop(); }

// Clearing waiting_ makes the worker leave its loop after the chunk under way. The joinable() test
// lets the destructor call this again after an earlier stop().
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
    // failure_ is a Result, so !failure_ means that a deletion failed. busy_ counts too: a chunk
    // under way has already left waiting_, whose emptiness alone would end the wait early.
    const auto done = [this] { return !failure_ || (waiting_.empty() && !busy_); };
    changed_.wait(lock, [&] { return done() || !unsaid_.empty(); });
    if (done()) break;
    const std::vector<std::uint32_t> said = std::exchange(unsaid_, {});
    if (!gone) continue;
    // Unlocked so that the worker can merge its results and take further chunks while the callback
    // runs.
    lock.unlock();
    gone(said);
    lock.lock();
  }
  return failure_;
}

void TrashDeleter::run() {
  // Selected while the Trash is read, before the first UID comes; a failure counts only once there
  // is something to delete. Not before the job's own session has selected it: the server takes
  // two selections of one folder in turns, and the reading waits on that one.
  {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return finishing_ || uidvalidity_ != 0; });
  }
  const auto ready = session_.with(trash_, [](imap_src::ImapConn&) -> util::Result<void> { return {}; });
  std::unique_lock lock(mutex_);
  while (failure_) {
    // Whole chunks: each UID EXPUNGE costs the server a pass over the folder, however few it takes.
    changed_.wait(lock, [this] { return finishing_ || waiting_.size() >= kDeleteChunk; });
    if (waiting_.empty()) break;  // finishing, nothing left
    // If kDeleteChunk were 50, 120 UIDs handed over would go as 50, 50 and, once finishing_ is
    // set, 20.
    const std::size_t n = std::min(waiting_.size(), kDeleteChunk);
    Handed chunk(std::make_move_iterator(waiting_.begin()),
                 std::make_move_iterator(waiting_.begin() + static_cast<std::ptrdiff_t>(n)));
    waiting_.erase(waiting_.begin(), waiting_.begin() + static_cast<std::ptrdiff_t>(n));
    busy_ = true;
    const std::uint32_t uidvalidity = uidvalidity_;
    lock.unlock();
    Fate fate;
    // A failed selection becomes the outcome of this chunk, and no deletion is tried for it.
    auto done = ready ? delete_chunk(chunk, uidvalidity, fate) : ready;
    lock.lock();
    busy_ = false;
    went_.insert(fate.went.begin(), fate.went.end());
    unsaid_.insert(unsaid_.end(), fate.went.begin(), fate.went.end());
    not_held_.insert(fate.not_held.begin(), fate.not_held.end());
    elsewhere_.insert(fate.elsewhere.begin(), fate.elsewhere.end());
    seen_gone_.insert(fate.seen_gone.begin(), fate.seen_gone.end());
    unsure_.insert(fate.unsure.begin(), fate.unsure.end());
    if (!done) failure_ = std::move(done);
    changed_.notify_all();
  }
}

util::Result<void> TrashDeleter::delete_chunk(const Handed& chunk, std::uint32_t uidvalidity, Fate& fate) {
  std::vector<std::uint32_t> uids;
  std::vector<imap_src::ImapConn::Head> heads;
  std::map<std::uint32_t, const HeldProof*> proven;
  for (const auto& [uid, proof] : chunk) {
    uids.push_back(uid);
    heads.push_back({uid, proof.header_length});
    proven[uid] = &proof;
  }
  return session_.with(trash_, [&](imap_src::ImapConn& conn) -> util::Result<void> {
    auto held =
        conn.holds(uidvalidity, heads, [&](std::uint32_t uid, std::uint32_t size, std::string_view head) {
          auto it = proven.find(uid);
          return it != proven.end() && proves(*it->second, size, head);
        });
    // Nothing has been handed to delete_uids yet: fate stays empty and these UIDs enter none of
    // the result sets.
    if (!held) return util::fail(held.error().error());
    const std::set<std::uint32_t> holding(held->begin(), held->end());
    for (auto uid : uids)
      if (!holding.contains(uid)) (conn.seen_gone(uid) ? fate.seen_gone : fate.not_held).push_back(uid);
    auto deleted = conn.delete_uids(uidvalidity, *held);
    // Taken before the result is looked at, since removals by another client count after a failed
    // deletion too.
    for (auto uid : *held)
      if (conn.gone_elsewhere().contains(uid)) fate.elsewhere.push_back(uid);
    if (!deleted) {
      fate.went = deleted.error().went;
      fate.unsure = deleted.error().unsure;
      return util::fail(deleted.error().error());
    }
    fate.went = std::move(*deleted);
    return {};
  });
}

}  // namespace jobs
