#include "jobs/purge/purge_match.hpp"

#include <algorithm>
#include <cstdlib>

namespace jobs {

bool within_tolerance(std::int64_t recorded, std::uint32_t server) {
  return std::llabs(recorded - static_cast<std::int64_t>(server)) <= kSizeTolerance;
}

bool PurgeMatcher::exact_uid_applies(const db::TrashRecord& r) const {
  return r.copy.trash_uid && r.copy.trash_uidvalidity && *r.copy.trash_uidvalidity == map_.uidvalidity &&
         r.copy.trash_folder == map_.folder;
}

Decision PurgeMatcher::claim(const db::TrashRecord& r, std::uint32_t uid) {
  if (claimed_.contains(uid)) return {Verdict::Shared, uid};
  claimed_[uid] = r.size;
  claimed_digest_[uid] = r.copy.sha256.value_or("");
  return {Verdict::Delete, uid};
}

util::Result<Decision> PurgeMatcher::decide(const db::TrashRecord& r) {
  if (exact_uid_applies(r)) {
    // Under the same UIDVALIDITY a UID names one message for good: absent means deleted.
    const std::uint32_t uid = *r.copy.trash_uid;
    auto it = map_.by_uid.find(uid);
    if (it == map_.by_uid.end()) return Decision{Verdict::Gone, uid};
    if (!it->second.readable) return Decision{Verdict::Unread, uid};
    if (it->second.message_id != r.message_id) return Decision{Verdict::NotTheCopy, uid};
    if (!copy_ok_(r)) return Decision{Verdict::CopyBad, uid};
    if (!within_tolerance(r.size, it->second.size)) return Decision{Verdict::SizeOff, uid};
    return claim(r, uid);
  }
  auto found = map_.by_id.find(r.message_id);
  if (found == map_.by_id.end()) return Decision{map_.complete() ? Verdict::Gone : Verdict::Unread, 0};
  if (!copy_ok_(r)) return Decision{Verdict::CopyBad, 0};
  // Candidates of the right size, the closest first: one of them must hold the backup's bytes.
  std::vector<std::uint32_t> near;
  for (auto uid : found->second)
    if (within_tolerance(r.size, map_.by_uid.at(uid).size)) near.push_back(uid);
  if (near.empty()) return Decision{Verdict::SizeOff, 0};
  auto distance = [&](std::uint32_t uid) {
    return std::llabs(r.size - std::int64_t{map_.by_uid.at(uid).size});
  };
  std::stable_sort(near.begin(), near.end(),
                   [&](std::uint32_t a, std::uint32_t b) { return distance(a) < distance(b); });
  for (auto uid : near) {
    if (auto d = claimed_digest_.find(uid); d != claimed_digest_.end()) {
      if (d->second == r.copy.sha256.value_or("")) return Decision{Verdict::Shared, uid};
      continue;
    }
    auto same = same_bytes_(uid, *r.copy.sha256);
    if (!same) return util::fail(same.error());
    if (*same) return claim(r, uid);
  }
  return Decision{Verdict::NotTheCopy, 0};
}

}  // namespace jobs
