#include "imap_src/expunge_tracker.hpp"

#include <algorithm>

namespace imap_src {

ExpungeTracker::ExpungeTracker(std::vector<std::uint32_t> asked) : asked_(std::move(asked)) {
  std::sort(asked_.begin(), asked_.end());
  asked_.erase(std::unique(asked_.begin(), asked_.end()), asked_.end());
  seq_.assign(asked_.size(), 0);
  gone_.assign(asked_.size(), false);
}

void ExpungeTracker::before(const Reply& reply) { take(reply, false); }
void ExpungeTracker::expunge(const Reply& reply) { take(reply, true); }

void ExpungeTracker::take(const Reply& reply, bool ours) {
  // Each EXPUNGE applies to the places as the FETCH responses before it left them.
  std::size_t fetched = 0;
  for (const Expunged& e : reply.expunged) {
    for (; fetched < e.after_fetch && fetched < reply.fetch.size(); ++fetched) place(reply.fetch[fetched]);
    remove_seq(e.seq, ours);
  }
  for (; fetched < reply.fetch.size(); ++fetched) place(reply.fetch[fetched]);
  remove_uids(reply.vanished, ours);
  std::sort(went_.begin(), went_.end());
}

void ExpungeTracker::place(const FetchMessage& m) {
  if (!m.uid || m.seq == 0) return;
  auto it = std::lower_bound(asked_.begin(), asked_.end(), *m.uid);
  if (it == asked_.end() || *it != *m.uid) return;
  const auto at = static_cast<std::size_t>(it - asked_.begin());
  if (!gone_[at]) seq_[at] = m.seq;
}

void ExpungeTracker::remove_seq(std::uint32_t seq, bool ours) {
  bool matched = false;
  for (std::size_t i = 0; i < asked_.size(); ++i) {
    if (seq_[i] == 0) continue;
    if (seq_[i] == seq) {
      gone(i, ours);
      matched = true;
    } else if (seq_[i] > seq) {
      --seq_[i];
    }
  }
  if (ours && !matched) ++unasked_;
}

void ExpungeTracker::remove_uids(const std::vector<UidRange>& ranges, bool ours) {
  for (const UidRange& r : ranges) {
    const std::uint32_t lo = std::min(r.first, r.last), hi = std::max(r.first, r.last);
    std::uint64_t named = std::uint64_t{hi} - lo + 1;
    for (auto it = std::lower_bound(asked_.begin(), asked_.end(), lo); it != asked_.end() && *it <= hi;
         ++it) {
      const auto at = static_cast<std::size_t>(it - asked_.begin());
      if (!gone_[at]) gone(at, ours);
      --named;
    }
    if (ours) unasked_ += named;
  }
}

void ExpungeTracker::gone(std::size_t at, bool ours) {
  gone_[at] = true;
  seq_[at] = 0;
  if (ours) went_.push_back(asked_[at]);
}

}  // namespace imap_src
