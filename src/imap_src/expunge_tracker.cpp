/*
 * Keeps a sorted list of watched messages and updates their sequence numbers as replies come in,
 * so that a removal given by number can be tied to a UID. The calls have an order: construct,
 * guard, before for the earlier replies, expunge for the deletion's own, then the queries.
 */
#include "imap_src/expunge_tracker.hpp"

#include <algorithm>

namespace imap_src {

ExpungeTracker::ExpungeTracker(std::vector<std::uint32_t> asked) {
  // The list starts sorted and without repeats, as the binary searches need: {9, 4, 9} becomes 4,
  // 9.
  std::sort(asked.begin(), asked.end());
  asked.erase(std::unique(asked.begin(), asked.end()), asked.end());
  for (std::uint32_t uid : asked) watched_.push_back({uid, Role::asked});
}

void ExpungeTracker::guard(const std::vector<std::uint32_t>& uids) {
  for (std::uint32_t uid : uids)
    if (!find(uid)) watched_.push_back({uid, Role::guarded});
  // New entries were appended at the end; find and remove_uids need the UID order back.
  std::sort(watched_.begin(), watched_.end(),
            [](const Watched& a, const Watched& b) { return a.uid < b.uid; });
}

ExpungeTracker::Watched* ExpungeTracker::find(std::uint32_t uid) {
  auto it = std::lower_bound(watched_.begin(), watched_.end(), uid,
                             [](const Watched& w, std::uint32_t u) { return w.uid < u; });
  return it != watched_.end() && it->uid == uid ? &*it : nullptr;
}

void ExpungeTracker::before(const Reply& reply) { take(reply, false); }
void ExpungeTracker::expunge(const Reply& reply) { take(reply, true); }

void ExpungeTracker::take(const Reply& reply, bool ours) {
  // Arrival order matters: a FETCH that follows an EXPUNGE already uses the shifted numbers.
  in_arrival_order(
      reply, [this](const FetchMessage& m) { place(m); }, [&](std::uint32_t seq) { remove_seq(seq, ours); });
  remove_uids(reply.vanished, ours);
  std::sort(went_.begin(), went_.end());
}

void ExpungeTracker::place(const FetchMessage& m) {
  if (!m.uid || m.seq == 0) return;
  Watched* w = find(*m.uid);
  // A message once gone is never placed again, whatever a later FETCH says under its UID.
  if (!w || w->gone) return;
  w->seq = m.seq;
  w->placed = true;
}

void ExpungeTracker::remove_seq(std::uint32_t seq, bool ours) {
  // With messages at 3, 5 and 8, EXPUNGE 5 leaves 3 alone, marks the second gone and moves 8 to 7.
  // Entries at 0 have no place to shift.
  for (Watched& w : watched_) {
    if (w.seq == 0) continue;
    if (w.seq == seq)
      gone(w, ours);
    else if (w.seq > seq)
      --w.seq;
  }
}

void ExpungeTracker::remove_uids(const std::vector<UidRange>& ranges, bool ours) {
  for (const UidRange& r : ranges) {
    // The ends of an IMAP range may come in either order: 9:4 means 4:9.
    const std::uint32_t lo = std::min(r.first, r.last), hi = std::max(r.first, r.last);
    // Walks the watched entries, not the numbers of the range, so a huge range costs little. One
    // already gone is skipped, which keeps it from being counted twice.
    for (auto it = std::lower_bound(watched_.begin(), watched_.end(), lo,
                                    [](const Watched&w, std::uint32_t u) { return w.uid < u; });
         it != watched_.end() && it->uid <= hi; ++it)
      if (!it->gone) gone(*it, ours);
  }
}

void ExpungeTracker::gone(Watched& w, bool ours) {
  w.gone = true;
  w.seq = 0;
  w.ours = ours;
  if (!ours) return;
  if (w.role == Role::asked)
    went_.push_back(w.uid);
  else
    ++unasked_;
}

// An asked UID ends in exactly one of went, gone_before, unplaced and unsaid.
std::vector<std::uint32_t> ExpungeTracker::gone_before() const {
  std::vector<std::uint32_t> out;
  for (const Watched& w : watched_)
    if (w.role == Role::asked && w.gone && !w.ours) out.push_back(w.uid);
  return out;
}

std::vector<std::uint32_t> ExpungeTracker::unplaced() const {
  std::vector<std::uint32_t> out;
  for (const Watched& w : watched_)
    if (w.role == Role::asked && !w.placed && !w.gone) out.push_back(w.uid);
  return out;
}

std::vector<std::uint32_t> ExpungeTracker::unsaid() const {
  std::vector<std::uint32_t> out;
  for (const Watched& w : watched_)
    if (w.role == Role::asked && w.placed && !w.gone) out.push_back(w.uid);
  return out;
}

}  // namespace imap_src
