/*
 * Moves UIDs from watched to gone as replies report departures. follow() places them by FETCH,
 * shifts them by EXPUNGE and retires them through note(), which keeps the watched and gone sets
 * disjoint.
 */
#include "imap_src/seen_gone.hpp"

#include <algorithm>

namespace imap_src {

void SeenGone::watch(const std::vector<std::uint32_t>& uids) {
  for (std::uint32_t uid : uids)
    if (!gone_.contains(uid)) watched_.insert(uid);
}

void SeenGone::follow(const Reply& reply) {
  if (watched_.empty()) return;
  in_arrival_order(
      reply, [this](const FetchMessage& m) { place(m); }, [this](std::uint32_t seq) { expunged(seq); });
  for (const UidRange& r : reply.vanished) {
    const std::uint32_t lo = std::min(r.first, r.last), hi = std::max(r.first, r.last);
    // A copy, since note() erases from watched_; a range given as 9:4 works as 4:9.
    std::vector<std::uint32_t> named(watched_.lower_bound(lo), watched_.upper_bound(hi));
    note(named);
  }
}

void SeenGone::place(const FetchMessage& m) {
  if (m.uid && m.seq != 0 && watched_.contains(*m.uid)) seq_of_[*m.uid] = m.seq;
}

void SeenGone::expunged(std::uint32_t seq) {
  std::vector<std::uint32_t> went;
  // With places 3, 5 and 7, expunging 5 leaves 3, retires 5 and moves 7 to 6. Erasing waits until
  // the walk is over.
  for (auto& [uid, at] : seq_of_) {
    if (at == seq)
      went.push_back(uid);
    else if (at > seq)
      --at;
  }
  note(went);
}

void SeenGone::note(const std::vector<std::uint32_t>& uids, bool elsewhere) {
  for (std::uint32_t uid : uids) {
    gone_.insert(uid);
    if (elsewhere) elsewhere_.insert(uid);
    watched_.erase(uid);
    seq_of_.erase(uid);
  }
}

void SeenGone::reselected(bool same_folder) {
  seq_of_.clear();
  if (same_folder) return;
  watched_.clear();
  gone_.clear();
  elsewhere_.clear();
}

}  // namespace imap_src
