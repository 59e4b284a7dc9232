#pragma once
// The last steps of an export's groups, on threads of their own while the run fetches and writes
// the next groups. A group waits for its copies' flush and reading back, its folders are flushed,
// and only then (export_and_trash) does it move to the Trash, on the side session, to be recorded
// for the purge and carried to its Trash UIDs in the index on a third thread. Groups pass each
// step in the order given, so the server does the moves while the disk flushes the next group and
// the run fetches the one after.
#include <atomic>
#include <cstdint>
#include <future>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "accounts/connect_account.hpp"
#include "db/locked.hpp"
#include "db/records.hpp"
#include "imap_src/imap_conn.hpp"
#include "jobs/archive/archive_export.hpp"
#include "jobs/archive/archive_plan.hpp"
#include "jobs/move_fate.hpp"
#include "jobs/side_session.hpp"
#include "jobs/write_verified.hpp"
#include "util/error.hpp"
#include "util/work_queue.hpp"

namespace jobs {

struct ExportedEntry {
  const db::MessageRef* message;
  ExportedMessage file;
};

// A group of written copies, handed over once the run has written them.
struct ExportGroup {
  std::string folder;         // raw name
  std::uint32_t uidvalidity;  // the folder's, as the run selected it
  std::vector<ExportedEntry> messages;
  FolderFlush folders;                                   // the folders their entries are in
  std::future<std::vector<util::Result<void>>> flushed;  // one answer per message, in order
};

struct GroupOutcome {
  std::uint64_t ok = 0;
  std::int64_t in_trash = 0;
  std::vector<std::pair<const db::MessageRef*, util::Error>> failed;  // in the group's order
  std::optional<util::Error> fatal;  // the index did not take in the moves: the job fails
  // The server expunged what was not asked (its text), in this group's move: no group moves after.
  std::optional<std::string> server_fault;
  std::uint64_t left = 0;          // not moved for that fault, their copies written: in no list above
  std::vector<std::string> notes;  // lines of the group's own (a connection lost in a move that was done)
  // Lines of messages counted neither as ok nor as failed (another client removed the original).
  std::vector<std::pair<const db::MessageRef*, std::string>> lines;
};

class ExportCommit {
 public:
  // `side` (export_and_trash only) carries the moves to `trash`; `sign_in` opens the session that
  // looks again at a move whose deletion lost its answer.
  ExportCommit(db::Locked& db, const std::string& account_id, ArchiveMode mode,
               std::optional<std::string> trash, SideSession* side, const accounts::AccountSignIn* sign_in);
  ExportCommit(const ExportCommit&) = delete;
  ExportCommit& operator=(const ExportCommit&) = delete;

  std::future<GroupOutcome> submit(ExportGroup group);
  // No group moves from now on (the job failed); the ones moved are still recorded.
  void stop() { stopped_ = true; }

 private:
  struct Moved {
    std::string folder;
    // Each message whose copy is, or may be, in the Trash, with what the server did to it: recorded
    // for the purge, and carried to the Trash in the index when it left its folder. Those not counted
    // as moved are told in `outcome` already.
    std::vector<std::pair<ExportedEntry, MoveFate>> fated;
    GroupOutcome outcome;
  };
  Moved move(ExportGroup& group);
  // Where `batch` (of `group`, as asked to move) went when its move's outcome is not known, asked
  // again on a new session: moved when gone from its folder, with the Trash UID of its copy found;
  // still there, failed (its copy, if one is found or may be there, recorded for the purge).
  // `by_move`: the outcome of a UID MOVE was lost, not that of a deletion after copies.
  void look_again(const ExportGroup& group, std::vector<ExportedEntry>& batch,
                  const imap_src::MoveFailure& lost, bool by_move, Moved& out);
  GroupOutcome record(Moved moved);

  db::Locked& db_;
  std::string account_id_;
  ArchiveMode mode_;
  std::optional<std::string> trash_;
  SideSession* side_;
  const accounts::AccountSignIn* sign_in_;
  std::atomic<bool> stopped_{false};
  std::optional<std::string> server_fault_;  // the mover's, once a move met it
  FolderFlush unflushed_;                    // the mover's: folders of groups that moved nothing yet
  // Last: their threads end, each job answered, before the fields above go.
  util::WorkQueue<ExportGroup, Moved> movers_;
  util::WorkQueue<std::future<Moved>, GroupOutcome> recorders_;
};

}  // namespace jobs
