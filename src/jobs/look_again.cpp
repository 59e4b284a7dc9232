/*
 * Finds out, after a connection was lost during a move, what became of each message.
 * look_again_at_move opens a new session, asks which messages are still in their folder, then has
 * look_at_destination search for their copies, and joins both answers into one verdict per
 * message. A question that could not be answered is kept apart from the answer "not there",
 * because the verdicts differ. Copies are recognised by the total size and a digest of the header
 * block, so no body has to be compared.
 */
#include "jobs/look_again.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <iterator>
#include <map>
#include <set>

#include "jobs/message_id_of.hpp"
#include "jobs/write_verified.hpp"
#include "mime_ops/header_block.hpp"

namespace jobs {

// `uids` must be in ascending order, as set_difference requires. No value means the question could
// not be answered; an empty list means that none is gone.
std::optional<std::vector<std::uint32_t>> gone_from(imap_src::ImapConn& conn, std::uint32_t uidvalidity,
                                                    const std::vector<std::uint32_t>& uids) {
  // Under another UIDVALIDITY the same UIDs may name other messages, so nothing can be concluded
  // from them.
  if (conn.uidvalidity() != uidvalidity) return std::nullopt;
  auto there = conn.still_there(uids);
  if (!there) return std::nullopt;
  std::vector<std::uint32_t> gone;
  // Asked for 3, 5 and 8 with 3 and 8 still there, this leaves 5.
  std::set_difference(uids.begin(), uids.end(), there->begin(), there->end(), std::back_inserter(gone));
  return gone;
}

std::optional<std::vector<std::uint32_t>> gone_from(imap_src::ImapConn& conn, const std::string& folder,
                                                    std::uint32_t uidvalidity,
                                                    const std::vector<std::uint32_t>& uids) {
  if (!conn.examine(folder)) return std::nullopt;
  return gone_from(conn, uidvalidity, uids);
}

std::optional<std::vector<std::uint32_t>> gone_on_new_session(const accounts::AccountSignIn& sign_in,
                                                              const std::string& folder,
                                                              std::uint32_t uidvalidity,
                                                              const std::vector<std::uint32_t>& uids) {
  auto fresh = sign_in.open();
  if (!fresh) return std::nullopt;
  auto gone = gone_from(*fresh, folder, uidvalidity, uids);
  std::move(*fresh).logout();
  return gone;
}

// `size` is that of the whole message, while `length` and the digest cover the header block only:
// `length` tells how many first bytes to ask of a candidate.
CopyPrint copy_print(std::string_view raw) {
  const std::string_view head = mime_ops::header_block(raw);
  return {raw.size(), static_cast<std::uint32_t>(head.size()), sha256_hex(head), message_id_of(raw)};
}

bool deletion_lost(const imap_src::MoveFailure& f) { return !f.where.empty(); }

namespace {

// What the new session finds.
struct Seen {
  // No value when the folder could not be read, which is not the same as an empty set.
  std::optional<std::set<std::uint32_t>> there;     // of the UIDs asked, those still in the folder
  bool destination_read = false;                    // every copy looked for could be looked for
  std::map<std::size_t, imap_src::FolderUid> copy;  // by index asked: its copy, proven
  std::set<std::size_t> not_where_said;             // the COPYUID's place holds no copy of it
};

// Of `heads` in the selected destination, those whose size and first bytes are `print_of`'s.
std::optional<std::set<std::uint32_t>> proven(imap_src::ImapConn& conn, std::uint32_t uidvalidity,
                                              const std::vector<imap_src::ImapConn::Head>& heads,
                                              const std::map<std::uint32_t, const CopyPrint*>& print_of) {
  // Nothing to prove is an answer, not a failure, and needs no request.
  if (heads.empty()) return std::set<std::uint32_t>{};
  auto held =
      conn.holds(uidvalidity, heads, [&](std::uint32_t uid, std::uint32_t size, std::string_view head) {
        const CopyPrint& p = *print_of.at(uid);
        return size == p.size && sha256_hex(head) == p.sha256;
      });
  if (!held) return std::nullopt;
  return std::set<std::uint32_t>(held->begin(), held->end());
}

// Searches in two passes: the places the COPYUID gave, then the Message-ID for messages still
// without a copy. `claimed` spans both, so one copy never vouches for two messages.
void look_at_destination(imap_src::ImapConn& conn, const std::string& destination,
                         const std::vector<std::optional<CopyPrint>>& prints,
                         const imap_src::MoveFailure& lost, const std::vector<bool>& wanted, Seen& seen) {
  auto there = conn.examine(destination);
  if (!there) return;
  // Set back to false by any request that fails later; copies proven until then stay in `seen`.
  seen.destination_read = true;
  std::set<std::uint32_t> claimed;
  // First where the COPYUID put each copy.
  std::vector<imap_src::ImapConn::Head> heads;
  std::map<std::uint32_t, const CopyPrint*> print_of;
  std::map<std::uint32_t, std::size_t> asked_of;
  // A place given under another UIDVALIDITY than the destination has now is passed over, and that
  // message is left to the second pass.
  for (std::size_t i = 0; i < prints.size(); ++i)
    if (const auto& to = lost.where[i].to; wanted[i] && to && prints[i] && to->uidvalidity == *there) {
      heads.push_back({to->uid, prints[i]->length});
      print_of[to->uid] = &*prints[i];
      asked_of[to->uid] = i;
    }
  auto at_to = proven(conn, *there, heads, print_of);
  if (!at_to) {
    seen.destination_read = false;
    return;
  }
  for (const auto& [uid, i] : asked_of) {
    if (at_to->contains(uid)) {
      seen.copy[i] = {*there, uid};
      claimed.insert(uid);
    } else {
      // Provisional: the second pass takes it back if it finds the copy elsewhere.
      seen.not_where_said.insert(i);
    }
  }
  // Then by its Message-ID, each candidate proven by its bytes and taken by one message only.
  for (std::size_t i = 0; i < prints.size(); ++i) {
    if (!wanted[i] || seen.copy.contains(i) || !prints[i]) continue;
    if (!prints[i]->message_id) continue;  // nothing to find it by
    auto candidates = conn.with_message_id(*prints[i]->message_id);
    if (!candidates) {
      seen.destination_read = false;
      return;
    }
    std::vector<imap_src::ImapConn::Head> found;
    std::map<std::uint32_t, const CopyPrint*> of;
    // Two identical messages give the same candidates, say 40 and 41: the first takes 41, which
    // leaves 40 for the second.
    for (std::uint32_t uid : *candidates)
      if (!claimed.contains(uid)) {
        found.push_back({uid, prints[i]->length});
        of[uid] = &*prints[i];
      }
    auto held = proven(conn, *there, found, of);
    if (!held) {
      seen.destination_read = false;
      return;
    }
    // `held` is ordered, so its last UID is the highest, and a folder gives later arrivals higher
    // UIDs.
    if (!held->empty()) {
      // The newest: an older one (a copy an earlier run left there) has its own record already.
      const std::uint32_t newest = *held->rbegin();
      seen.copy[i] = {*there, newest};
      claimed.insert(newest);
      seen.not_where_said.erase(i);
    }
  }
}

}  // namespace

// `prints` and `lost.where` run parallel to `uids`, and so does the result. A message the command
// did not take in keeps the default LookedMove.
std::vector<LookedMove> look_again_at_move(const accounts::AccountSignIn* sign_in, const std::string& folder,
                                           std::uint32_t uidvalidity, const std::string& destination,
                                           const std::vector<std::uint32_t>& uids,
                                           const std::vector<std::optional<CopyPrint>>& prints,
                                           const imap_src::MoveFailure& lost) {
  std::vector<LookedMove> found(uids.size());
  // Not the move asked: nothing known.
  if (lost.where.size() != uids.size() || prints.size() != uids.size()) return found;
  // Already known to be gone from the folder, so these are not asked about again, though their
  // copies are still looked for.
  const std::set<std::uint32_t> went(lost.went.begin(), lost.went.end());
  // Those the command took in: each may have moved, or been copied.
  std::vector<bool> wanted(uids.size());
  std::vector<std::uint32_t> ask;
  for (std::size_t i = 0; i < uids.size(); ++i) {
    wanted[i] = lost.where[i].moved;
    if (wanted[i] && !went.contains(uids[i])) ask.push_back(uids[i]);
  }
  // gone_from needs ascending order.
  std::sort(ask.begin(), ask.end());
  ask.erase(std::unique(ask.begin(), ask.end()), ask.end());
  Seen seen;
  if (sign_in)
    if (auto fresh = sign_in->open()) {
      // With nothing to ask, the set is made present but empty, so that the destination is still
      // searched.
      if (ask.empty()) {
        seen.there.emplace();
      } else if (auto gone = gone_from(*fresh, folder, uidvalidity, ask)) {
        seen.there.emplace(ask.begin(), ask.end());
        for (std::uint32_t uid : *gone) seen.there->erase(uid);
      }
      // If the folder gave no answer the destination is not searched: messages in `went` then
      // count as moved to the place the server stated, the others as Unsure.
      if (seen.there) look_at_destination(*fresh, destination, prints, lost, wanted, seen);
      std::move(*fresh).logout();
    }
  for (std::size_t i = 0; i < uids.size(); ++i) {
    if (!wanted[i]) continue;
    const auto copy = seen.copy.contains(i) ? std::optional(seen.copy.at(i)) : std::nullopt;
    // Without an answer from the folder only `went` can show that a message is gone.
    const bool gone = went.contains(uids[i]) || (seen.there && !seen.there->contains(uids[i]));
    // Gone without a proven copy is Unproven if the search was complete, or if the stated place
    // held something else. Otherwise nothing speaks against the move, and it counts as Moved with
    // the server's place, if any.
    if (gone) {
      if (copy)
        found[i] = {LookedMove::Found::Moved, copy};
      else if (seen.destination_read && prints[i] && (lost.where[i].to || prints[i]->message_id))
        // Looked for where the server said and by its Message-ID, and not there.
        found[i].found = LookedMove::Found::Unproven;
      else if (seen.not_where_said.contains(i))
        found[i].found = LookedMove::Found::Unproven;
      else
        found[i] = {LookedMove::Found::Moved, lost.where[i].to};
    } else if (!seen.there) {
      found[i] = {LookedMove::Found::Unsure, copy};
    } else if (copy) {
      // Still in its folder while a proven copy lies in the destination. If a complete search
      // found none, no branch applies and the entry keeps its default.
      found[i] = {LookedMove::Found::Both, copy};
    } else if (prints[i] && (!seen.destination_read || !(lost.where[i].to || prints[i]->message_id))) {
      // In its folder; whether a copy was made is not known: it could not be looked for.
      found[i] = {LookedMove::Found::Both, std::nullopt};
    }
  }
  return found;
}

std::string moved_once_seen(std::string_view destination, std::string_view lost) {
  return fmt::format(
      "a ligação caiu ao apagar o original copiado para {}; visto de novo, já não está na pasta e conta como "
      "movido: {}",
      destination, lost);
}

}  // namespace jobs
