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

Decision PurgeMatcher::claim(const db::TrashRecord& r, std::uint32_t uid, const BackupAnswer& copy) {
  claimed_[uid] = r.size;
  claimed_digest_[uid] = r.copy.sha256.value_or("");
  proven_[uid] = {map_.by_uid.at(uid).size, copy.header_sha256, copy.header_length};
  return {Verdict::Delete, uid};
}

util::Result<std::string> PurgeMatcher::digest_of(std::uint32_t uid) {
  if (auto known = fetched_digest_.find(uid); known != fetched_digest_.end()) return known->second;
  auto d = digest_(uid);
  if (!d) return d;
  fetched_digest_[uid] = *d;
  return d;
}

std::optional<Decision> PurgeMatcher::decide_by_uid(const db::TrashRecord& r) {
  // A server that reuses UIDs, renumbers its Trash or named the wrong UID at the move makes the
  // recorded UID hold another message, even one of the same Message-ID: only the proof below, or
  // the whole bytes in decide(), lets it go.
  const std::uint32_t uid = *r.copy.trash_uid;
  auto it = map_.by_uid.find(uid);
  if (it == map_.by_uid.end() || !it->second.readable || it->second.message_id != r.message_id) return {};
  const BackupAnswer copy = copy_(r);
  if (!copy.exact) return Decision{Verdict::CopyBad, uid};
  // Two messages of one Message-ID that are not byte for byte the same differ in their headers (a
  // second delivery's trace lines, a stripped version's marker, a re-sent copy's date) or size.
  if (static_cast<std::int64_t>(it->second.size) != r.size || it->second.header_sha256 != copy.header_sha256)
    return {};
  if (claimed_.contains(uid)) return {};  // another message may hold these bytes too
  return claim(r, uid, copy);
}

util::Result<Decision> PurgeMatcher::decide(const db::TrashRecord& r) {
  auto found = map_.by_id.find(r.message_id);
  if (found == map_.by_id.end()) return Decision{map_.complete() ? Verdict::Gone : Verdict::Unread, 0};
  const BackupAnswer copy = copy_(r);
  if (!copy.exact) return Decision{Verdict::CopyBad, 0};
  // Candidates of the right size, those whose header is the backup's first, then the closest: one
  // of them must hold the backup's bytes.
  std::vector<std::uint32_t> near;
  for (auto uid : found->second)
    if (within_tolerance(r.size, map_.by_uid.at(uid).size)) near.push_back(uid);
  if (near.empty()) return Decision{Verdict::SizeOff, 0};
  auto rank = [&](std::uint32_t uid) {
    const TrashMessage& m = map_.by_uid.at(uid);
    return std::pair(m.header_sha256 != copy.header_sha256, std::llabs(r.size - std::int64_t{m.size}));
  };
  std::stable_sort(near.begin(), near.end(),
                   [&](std::uint32_t a, std::uint32_t b) { return rank(a) < rank(b); });
  std::optional<std::uint32_t> shared;
  for (auto uid : near) {
    if (auto d = claimed_digest_.find(uid); d != claimed_digest_.end()) {
      // Taken by an earlier record: this one shares it only if no other message holds its bytes.
      if (!shared && d->second == *r.copy.sha256) shared = uid;
      continue;
    }
    auto digest = digest_of(uid);
    if (!digest) return util::fail(digest.error());
    if (*digest == *r.copy.sha256) return claim(r, uid, copy);
  }
  if (shared) return Decision{Verdict::Shared, *shared};
  return Decision{Verdict::NotTheCopy, 0};
}

}  // namespace jobs
