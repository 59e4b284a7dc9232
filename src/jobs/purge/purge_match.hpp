#pragma once
// Which Trash message, if any, a pending record may delete. A record deletes at most one message,
// and only one proven to be its copy. The UID recorded at the move, while the Trash is the same
// folder and keeps its UIDVALIDITY, is taken when the header fetch shows it still holds that
// message: the exact recorded size and the backup's header block, byte for byte. Otherwise (a
// record of an earlier build, which names no folder, too) a message with its Message-ID and size
// whose whole bytes are the backup's.
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>

#include "db/records.hpp"
#include "jobs/purge/backup_check.hpp"
#include "jobs/purge/trash_map.hpp"
#include "util/error.hpp"

namespace jobs {

inline constexpr std::int64_t kSizeTolerance = 64;  // for the server's RFC822.SIZE only

enum class Verdict {
  Gone,        // the message is no longer in the Trash
  Unread,      // not decidable: some Trash headers could not be read; stays pending
  CopyBad,     // the backup is missing or does not hold exactly the recorded bytes
  SizeOff,     // no Trash message of that Message-ID has the recorded size
  NotTheCopy,  // the Trash message found is not the one copied
  Delete,      // delete `uid`, which no earlier record claimed
  Shared,      // every message holding its bytes is claimed by an earlier record: `uid` is one
};

struct Decision {
  Verdict verdict = Verdict::Gone;
  std::uint32_t uid = 0;
};

// The SHA-256 (lower-case hex) of the whole Trash message `uid` (a full fetch).
using ContentDigest = std::function<util::Result<std::string>(std::uint32_t uid)>;
// The check of the record's backup (read again at each call).
using CopyCheck = std::function<BackupAnswer(const db::TrashRecord&)>;

class PurgeMatcher {
 public:
  PurgeMatcher(const TrashMap& map, CopyCheck copy, ContentDigest digest)
      : map_(map), copy_(std::move(copy)), digest_(std::move(digest)) {}

  // A record whose recorded UID applies, once that UID's header is read: decided when the UID
  // proves to hold its copy, unclaimed (Delete), or when its copy is bad; none otherwise, and the
  // record is left to decide().
  std::optional<Decision> decide_by_uid(const db::TrashRecord& r);
  // Decides one record by its Message-ID (the whole map read); Delete and Shared claim the UID for
  // it. Only a failed content fetch fails.
  util::Result<Decision> decide(const db::TrashRecord& r);

  // The UIDs to delete, each with the recorded size of the record that claimed it first.
  const std::map<std::uint32_t, std::int64_t>& claimed() const { return claimed_; }
  // What a claimed UID was proven to hold.
  const HeldProof& proven(std::uint32_t uid) const { return proven_.at(uid); }

  // Whether the record names its message by the Trash UID recorded at the move: the Trash is the
  // folder it was moved to and has kept the UIDVALIDITY it had then.
  bool exact_uid_applies(const db::TrashRecord& r) const;

 private:
  Decision claim(const db::TrashRecord& r, std::uint32_t uid, const BackupAnswer& copy);
  util::Result<std::string> digest_of(std::uint32_t uid);

  const TrashMap& map_;
  CopyCheck copy_;
  ContentDigest digest_;
  std::map<std::uint32_t, std::int64_t> claimed_;
  std::map<std::uint32_t, std::string> claimed_digest_;  // the bytes each claimed UID holds
  std::map<std::uint32_t, HeldProof> proven_;            // its size and header, as the match read them
  std::map<std::uint32_t, std::string> fetched_digest_;  // of the messages fetched whole
};

bool within_tolerance(std::int64_t recorded, std::uint32_t server);

}  // namespace jobs
