#include "disk/clean/copy_removal.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "disk/clean/aside_record.hpp"
#include "disk/clean/move_aside.hpp"
#include "disk/extents.hpp"
#include "disk/paths.hpp"
#include "util/utf8.hpp"

namespace disk {

namespace {

TargetReport report(Outcome o, std::string tail, std::uint64_t bytes = 0) {
  return {0, o, bytes, std::move(tail)};
}

}  // namespace

TargetReport remove_copy(int dir, const std::string& name, const AdminTarget& t, const ProvenCopy& copy,
                         const KeptCopy& kept, const ProvenCopy& kept_proof, const AsideHow& how,
                         std::optional<std::string>& group) {
  const std::string& real = t.checked.real;
  Recorded record;  // held until this copy is gone or back
  int err = 0;
  const std::string hidden = move_aside(
      dir, name, err,
      [&](const std::string& h) {
        auto written = write_record(how.records, {how.uid, std::string(parent_of(real)), t.checked.parent,
                                                  name, h, t.checked.target});
        if (!written) return written.error();
        record = std::move(*written);
        return 0;
      },
      [&](const std::string&) { drop_record(record, dir); });
  if (hidden.empty())
    return report(Outcome::Failed, std::string(": não foi possível apagar: ") + std::strerror(err));
  const std::string aside_at = join(parent_of(real), hidden);
  const std::string where = "está em " + util::lossy_utf8(aside_at);
  // Back to its name, its record gone; when it cannot go back, the record stays for the next run.
  auto back = [&] {
    if (move_noreplace(dir, hidden, dir, name) != 0) return false;
    drop_record(record, dir);
    return true;
  };
  auto refuse = [&](Outcome outcome, const std::string& why) {
    if (back()) return report(outcome, why);
    return report(Outcome::Failed, not_put_back(why, where));
  };
  // Swapped for another file between its proof and the move: not the copy that was checked.
  struct stat moved;
  if (::fstatat(dir, hidden.c_str(), &moved, AT_SYMLINK_NOFOLLOW) != 0 || id_of(moved) != t.checked.target)
    return refuse(Outcome::Refused, kChangedSinceCheck);
  // Written to between its proof and the move (the move itself changes only its change time).
  struct stat aside;
  if (::fstat(copy.fd.get(), &aside) != 0 || !same_content(copy.seen, aside)) {
    group = kGroupChangedDuring;
    return refuse(Outcome::Refused, kCopyChangedDuring);
  }
  if (how.held) how.held(aside_at);
  if (!still_there(kept, kept_proof)) {
    // Looked at once the copy is back: a kept copy that returns with it was the same file.
    const bool returned = back();
    const char* why = kept_failure(kept, &kept_proof);
    group = why;
    if (returned) return report(Outcome::Refused, why);
    return report(Outcome::Failed, not_put_back(why, where));
  }
  // Written to since their proofs, in the same tick of the clock as their last write or through a
  // descriptor opened before: their leases say so, or, where none can, their bytes read again.
  if (!still_proven(kept_proof, kept)) {
    group = kKeptChangedDuring;
    return refuse(Outcome::Refused, kKeptChangedDuring);
  }
  if (!still_proven_at(copy, dir, hidden, {real, t.size, t.checked.target, t.digest})) {
    group = kGroupChangedDuring;
    return refuse(Outcome::Refused, kCopyChangedDuring);
  }
  struct stat last;
  if (::fstat(copy.fd.get(), &last) != 0 || !untouched(aside, last) ||
      ::fstatat(dir, hidden.c_str(), &moved, AT_SYMLINK_NOFOLLOW) != 0 || id_of(moved) != t.checked.target) {
    group = kGroupChangedDuring;
    return refuse(Outcome::Refused, kCopyChangedDuring);
  }
  // Its bytes are freed only when the hidden name was its last, and only those no other file holds.
  const Freed freed = last.st_nlink <= 1 ? own_bytes(copy.fd.get()) : Freed{};
  // A last look at both leases right before the unlink: a writer that opened either copy since
  // the checks above got past its lease only where the lease-break time is set very short.
  if (!nothing_seen_written(kept_proof)) {
    group = kKeptChangedDuring;
    return refuse(Outcome::Refused, kKeptChangedDuring);
  }
  if (!nothing_seen_written(copy)) {
    group = kGroupChangedDuring;
    return refuse(Outcome::Refused, kCopyChangedDuring);
  }
  if (::unlinkat(dir, hidden.c_str(), 0) != 0)
    return refuse(Outcome::Failed, std::string(": não foi possível apagar: ") + std::strerror(errno));
  drop_record(record, dir);
  return {0, Outcome::Deleted, freed.bytes, {}, freed.about};
}

}  // namespace disk
