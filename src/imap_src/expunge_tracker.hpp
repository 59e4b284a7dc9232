#pragma once
// Reads the EXPUNGE (or VANISHED) responses a deletion brings back as UIDs: which of the messages
// asked went, and how many others went with them. An EXPUNGE names a message sequence number,
// which every earlier EXPUNGE shifts, so the tracker follows the place of each asked message from
// a FETCH of it on, through every response that came since.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "imap_src/reply.hpp"

namespace imap_src {

class ExpungeTracker {
 public:
  explicit ExpungeTracker(std::vector<std::uint32_t> asked);

  // A reply that came before the UID EXPUNGE: its FETCH responses place the asked messages, and
  // what its EXPUNGE responses name went elsewhere (another program's doing), not by the deletion.
  void before(const Reply& reply);
  // The reply of the UID EXPUNGE itself: an asked message it names went; any other it names is
  // a message that was not asked.
  void expunge(const Reply& reply);

  const std::vector<std::uint32_t>& went() const { return went_; }  // ascending
  std::uint64_t unasked() const { return unasked_; }

 private:
  void take(const Reply& reply, bool ours);
  void place(const FetchMessage& m);
  void remove_seq(std::uint32_t seq, bool ours);
  void remove_uids(const std::vector<UidRange>& ranges, bool ours);
  void gone(std::size_t at, bool ours);

  std::vector<std::uint32_t> asked_;  // ascending, each once
  std::vector<std::uint32_t> seq_;    // of each asked UID; 0: not placed, or gone
  std::vector<bool> gone_;
  std::vector<std::uint32_t> went_;
  std::uint64_t unasked_ = 0;
};

}  // namespace imap_src
