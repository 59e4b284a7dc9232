#pragma once
// Reads the EXPUNGE (or VANISHED) responses a deletion brings back as UIDs: which of the messages
// asked went, and whether a message the program guarded went with them. An EXPUNGE names a message
// sequence number, which every earlier EXPUNGE shifts, so the tracker follows the place of each
// message it watches from a FETCH of it on, through every response that came since.
//
// IMAP lets a server announce in any reply what other sessions expunged: a message neither asked
// nor guarded that goes is another client's doing, not the server's fault. Only a guarded one (a
// \Deleted message the program unmarked around its UID EXPUNGE: what a plain EXPUNGE would take)
// shows the server running more than asked.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "imap_src/reply.hpp"

namespace imap_src {

class ExpungeTracker {
 public:
  explicit ExpungeTracker(std::vector<std::uint32_t> asked);

  // The UIDs whose expunge by the deletion is the server's fault; before the replies that place
  // them.
  void guard(const std::vector<std::uint32_t>& uids);
  // A reply that came before the UID EXPUNGE: its FETCH responses place the watched messages, and
  // what its EXPUNGE responses name went elsewhere (another program's doing), not by the deletion.
  void before(const Reply& reply);
  // The reply of the UID EXPUNGE itself: an asked message it names went; a guarded one it names
  // was taken unasked; any other went by another client.
  void expunge(const Reply& reply);

  const std::vector<std::uint32_t>& went() const { return went_; }  // ascending
  // Asked ones that left before the deletion (another client's doing), ascending.
  std::vector<std::uint32_t> gone_before() const;
  // Asked ones that were neither placed nor seen going: not in the folder when placed, or the
  // server did not say where they stand.
  std::vector<std::uint32_t> unplaced() const;
  // Asked ones placed and never seen going: still there, or gone without the server saying so.
  std::vector<std::uint32_t> unsaid() const;
  std::uint64_t unasked() const { return unasked_; }  // guarded ones taken

 private:
  enum class Role : unsigned char { asked, guarded };
  struct Watched {
    std::uint32_t uid = 0;
    Role role = Role::asked;
    std::uint32_t seq = 0;  // 0: not placed, or gone
    bool placed = false;    // a FETCH placed it at least once
    bool gone = false;
    bool ours = false;  // gone by the deletion
  };
  void take(const Reply& reply, bool ours);
  void place(const FetchMessage& m);
  void remove_seq(std::uint32_t seq, bool ours);
  void remove_uids(const std::vector<UidRange>& ranges, bool ours);
  void gone(Watched& w, bool ours);
  Watched* find(std::uint32_t uid);

  std::vector<Watched> watched_;  // ascending by UID, each once
  std::vector<std::uint32_t> went_;
  std::uint64_t unasked_ = 0;
};

}  // namespace imap_src
