#pragma once
// What a session saw leave its selected folder. The messages it is about to touch are watched:
// placed by the FETCH responses that give their UID and followed through every EXPUNGE and VANISHED
// of every reply after (an EXPUNGE names a place, which each earlier one shifts). Once one of them
// is seen going, or the session is told so otherwise, its UID names nothing the session may touch:
// a server that hands the UID out again would have another message proven and deleted under it.
#include <cstdint>
#include <map>
#include <set>
#include <vector>

#include "imap_src/reply.hpp"

namespace imap_src {

class SeenGone {
 public:
  // `uids` are to be placed by the FETCH responses to come.
  void watch(const std::vector<std::uint32_t>& uids);
  // Every reply of the session, in order.
  void follow(const Reply& reply);
  // Gone by what the session was told otherwise; `elsewhere`: by another client's doing.
  void note(const std::vector<std::uint32_t>& uids, bool elsewhere = false);
  // A new selection: nothing is placed any more; `same_folder`: the UIDs still name the same
  // messages, and what was seen gone stays so.
  void reselected(bool same_folder);

  bool contains(std::uint32_t uid) const { return gone_.contains(uid); }
  const std::set<std::uint32_t>& elsewhere() const { return elsewhere_; }

 private:
  void place(const FetchMessage& m);
  void expunged(std::uint32_t seq);

  std::set<std::uint32_t> watched_;
  std::map<std::uint32_t, std::uint32_t> seq_of_;  // placed ones: UID -> place
  std::set<std::uint32_t> gone_, elsewhere_;
};

}  // namespace imap_src
