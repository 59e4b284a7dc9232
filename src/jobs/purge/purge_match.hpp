#pragma once
// Which Trash message, if any, a pending record may delete. A record deletes at most one message,
// and only one that is its copy: the UID recorded at the move while the Trash is the same folder
// and keeps its UIDVALIDITY, else a message with its Message-ID and size whose bytes are the
// backup's (so too for a record of an earlier build, which names no folder).
#include <cstdint>
#include <functional>
#include <map>
#include <string>

#include "db/records.hpp"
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
  Shared,      // `uid` is already claimed by an earlier record holding the same bytes
};

struct Decision {
  Verdict verdict = Verdict::Gone;
  std::uint32_t uid = 0;
};

// Whether the Trash message `uid` holds the bytes of digest `sha256` (a full fetch).
using ContentCheck = std::function<util::Result<bool>(std::uint32_t uid, const std::string& sha256)>;
// Whether the record's backup holds exactly its bytes (read again at each call).
using CopyCheck = std::function<bool(const db::TrashRecord&)>;

class PurgeMatcher {
 public:
  PurgeMatcher(const TrashMap& map, CopyCheck copy_ok, ContentCheck same_bytes)
      : map_(map), copy_ok_(std::move(copy_ok)), same_bytes_(std::move(same_bytes)) {}

  // Decides one record; Delete and Shared claim the UID for it. Only a failed content fetch fails.
  util::Result<Decision> decide(const db::TrashRecord& r);

  // The UIDs to delete, each with the recorded size of the record that claimed it first.
  const std::map<std::uint32_t, std::int64_t>& claimed() const { return claimed_; }

  // Whether the record names its message by the Trash UID recorded at the move: the Trash is the
  // folder it was moved to and has kept the UIDVALIDITY it had then. Such a record is decided by
  // that UID's header alone.
  bool exact_uid_applies(const db::TrashRecord& r) const;

 private:
  Decision claim(const db::TrashRecord& r, std::uint32_t uid);

  const TrashMap& map_;
  CopyCheck copy_ok_;
  ContentCheck same_bytes_;
  std::map<std::uint32_t, std::int64_t> claimed_;
  std::map<std::uint32_t, std::string> claimed_digest_;
};

bool within_tolerance(std::int64_t recorded, std::uint32_t server);

}  // namespace jobs
