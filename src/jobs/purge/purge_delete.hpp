#pragma once
// The purge's deletions on a thread of their own, beside the reading of the Trash: each UID is
// handed over once its record is matched, with what it was proven to hold, and deleted
// (ImapConn::delete_uids: exactly those UIDs, other messages the Trash holds, \Deleted or not,
// stay) kDeleteChunk at a time, as soon as that many are handed over (the rest at finish()). Right
// before each chunk's mark, this session reads the chunk's sizes and headers again: the headers
// were read on another session, and a server that reuses an expunged UID or renumbers its Trash
// in between would have another message deleted. A UID that no longer holds what was proven stays
// (not_held()). The first failure stops the deletions. What counts as deleted is what the server
// said it expunged (went()).
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "jobs/purge/trash_map.hpp"
#include "jobs/side_session.hpp"
#include "util/error.hpp"

namespace jobs {

class TrashDeleter {
 public:
  // Selects `trash` on the session at once.
  TrashDeleter(SideSession& session, std::string trash);
  ~TrashDeleter();  // stop()
  TrashDeleter(const TrashDeleter&) = delete;
  TrashDeleter& operator=(const TrashDeleter&) = delete;

  // The Trash's UIDVALIDITY as the UIDs to come were read: a session that finds another one
  // deletes nothing. Before the first add.
  void expect(std::uint32_t uidvalidity);
  void add(std::uint32_t uid, HeldProof proof);
  // Waits until every UID handed over is deleted; the first failure, if any. Meanwhile, on this
  // thread, `gone` is given each chunk's UIDs the server said it expunged, while later chunks are
  // still being deleted (those of the last one only in went()).
  using Gone = std::function<void(const std::vector<std::uint32_t>&)>;
  util::Result<void> finish(const Gone& gone = {});
  // Sends no more: what waits is dropped, the chunk under way is waited for (its UIDs in went()).
  void stop();
  // The UIDs handed over that the server said it expunged, up to finish() or stop() (also after
  // a failure).
  const std::set<std::uint32_t>& went() const { return went_; }
  // The UIDs handed over that no longer held what was proven for them: not deleted.
  const std::set<std::uint32_t>& not_held() const { return not_held_; }
  // The UIDs handed over that the deleting session saw expunged before their proof: whatever has
  // them now is not touched.
  const std::set<std::uint32_t>& seen_gone() const { return seen_gone_; }
  // The UIDs handed over that another client removed from the Trash first: not deleted by this job.
  const std::set<std::uint32_t>& elsewhere() const { return elsewhere_; }
  // The UIDs handed over that stood marked when a UID EXPUNGE was sent whose answer was lost: to
  // be looked for again (gone, they went by it).
  const std::set<std::uint32_t>& unsure() const { return unsure_; }

 private:
  void run();
  using Handed = std::vector<std::pair<std::uint32_t, HeldProof>>;
  // What became of a chunk's UIDs, whatever the outcome.
  struct Fate {
    std::vector<std::uint32_t> went;      // the server said it expunged them
    std::vector<std::uint32_t> not_held;  // left: they no longer held what was proven
    std::vector<std::uint32_t> elsewhere, unsure;
    std::vector<std::uint32_t> seen_gone;  // left: the session saw them expunged before the proof
  };
  util::Result<void> delete_chunk(const Handed& chunk, std::uint32_t uidvalidity, Fate& fate);

  SideSession& session_;
  std::string trash_;
  std::mutex mutex_;  // the eleven below
  std::uint32_t uidvalidity_ = 0;
  std::condition_variable changed_;
  Handed waiting_;
  bool finishing_ = false, busy_ = false;
  util::Result<void> failure_;
  std::set<std::uint32_t> went_, not_held_, elsewhere_, unsure_, seen_gone_;
  std::vector<std::uint32_t> unsaid_;  // went, not yet given to finish()'s `gone`
  std::thread thread_;                 // last: it starts once the rest stands
};

}  // namespace jobs
