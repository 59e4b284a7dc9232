#pragma once
// The purge's deletions on a thread of their own, beside the reading of the Trash: each UID is
// handed over once its record is matched, and deleted (ImapConn::delete_uids: exactly those UIDs,
// other messages the Trash holds, \Deleted or not, stay) kDeleteChunk at a time, as
// soon as that many are handed over (the rest at finish()). The first failure stops the deletions.
// What counts as deleted is what the server said it expunged (went()).
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "jobs/side_session.hpp"
#include "util/error.hpp"

namespace jobs {

class TrashDeleter {
 public:
  // Selects `trash` on the session at once.
  TrashDeleter(SideSession& session, std::string trash);
  ~TrashDeleter();  // waits for the deletions under way, sends no more
  TrashDeleter(const TrashDeleter&) = delete;
  TrashDeleter& operator=(const TrashDeleter&) = delete;

  // The Trash's UIDVALIDITY as the UIDs to come were read: a session that finds another one
  // deletes nothing. Before the first add.
  void expect(std::uint32_t uidvalidity);
  void add(std::uint32_t uid);
  // Waits until every UID handed over is deleted; the first failure, if any.
  util::Result<void> finish();
  // The UIDs handed over that the server said it expunged, up to finish() (also after a failure).
  const std::set<std::uint32_t>& went() const { return went_; }

 private:
  void run();
  // `went`: the UIDs the server said it expunged, whatever the outcome.
  util::Result<void> delete_chunk(const std::vector<std::uint32_t>& uids, std::uint32_t uidvalidity,
                                  std::vector<std::uint32_t>& went);

  SideSession& session_;
  std::string trash_;
  std::mutex mutex_;  // the six below
  std::uint32_t uidvalidity_ = 0;
  std::condition_variable changed_;
  std::vector<std::uint32_t> waiting_;
  bool finishing_ = false, busy_ = false;
  util::Result<void> failure_;
  std::set<std::uint32_t> went_;
  std::thread thread_;  // last: it starts once the rest stands
};

}  // namespace jobs
