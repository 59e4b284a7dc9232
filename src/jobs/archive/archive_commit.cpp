#include "jobs/archive/archive_commit.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <set>

#include "db/messages.hpp"
#include "db/transaction.hpp"
#include "db/trash.hpp"
#include "jobs/look_again.hpp"
#include "jobs/not_moved.hpp"

namespace jobs {
namespace {

constexpr const char* kNotTheExported =
    "a mensagem no servidor já não é a que foi exportada; não a movi para o Lixo";

util::Result<void> record_moved(db::Connection& conn, const std::string& account_id, const std::string& trash,
                                const std::vector<ExportedEntry>& moved,
                                const std::vector<std::optional<imap_src::FolderUid>>& where) {
  auto tx = db::Transaction::begin(conn);
  if (!tx) return util::fail(tx.error());
  for (std::size_t i = 0; i < moved.size(); ++i) {
    const auto& f = moved[i].file;
    if (!f.message_id) continue;  // nothing to find it by in the Trash: never purged
    db::TrashCopy copy{f.sha256, std::nullopt, std::nullopt, std::nullopt};
    if (where[i]) copy = {f.sha256, where[i]->uid, where[i]->uidvalidity, trash};
    if (auto r = db::record_trashed(conn, account_id, *f.message_id, static_cast<std::int64_t>(f.file.size),
                                    f.file.path.string(), moved[i].message->subject, copy);
        !r)
      return r;
  }
  return tx->commit();
}

}  // namespace

ExportCommit::ExportCommit(db::Locked& db, const std::string& account_id, ArchiveMode mode,
                           std::optional<std::string> trash, SideSession* side,
                           const accounts::AccountSignIn* sign_in)
    : db_(db),
      account_id_(account_id),
      mode_(mode),
      trash_(std::move(trash)),
      side_(side),
      sign_in_(sign_in),
      movers_(1, [this](ExportGroup& g) { return move(g); }),
      recorders_(1, [this](std::future<Moved>& m) { return record(m.get()); }) {}

std::future<GroupOutcome> ExportCommit::submit(ExportGroup group) {
  return recorders_.submit(movers_.submit(std::move(group)));
}

ExportCommit::Moved ExportCommit::move(ExportGroup& group) {
  Moved out{group.folder, {}, {}, {}, {}, {}, {}, {}};
  const auto flushed = group.flushed.get();
  // A copy that did not flush or read back exactly fails its own message, which stays on the
  // server.
  std::vector<ExportedEntry> batch;
  for (std::size_t i = 0; i < group.messages.size(); ++i) {
    if (!flushed[i])
      out.outcome.failed.emplace_back(group.messages[i].message, flushed[i].error());
    else
      batch.push_back(std::move(group.messages[i]));
  }
  // A folder made for a group that moves nothing is flushed with the next group that does.
  unflushed_.take(group.folders);
  if (batch.empty() || stopped_) return out;
  auto fail_all = [&](const util::Error& e) {
    for (const auto& b : batch) out.outcome.failed.emplace_back(b.message, e);
    return std::move(out);
  };
  if (auto f = unflushed_.flush(); !f) return fail_all(f.error());
  if (mode_ == ArchiveMode::ExportOnly) {
    out.outcome.ok = batch.size();
    return out;
  }
  // A server that expunged what was not asked gets nothing more to move (without MOVE each move
  // ends in a deletion): the rest stay in their folder, their copies written.
  if (server_fault_) {
    out.outcome.left = batch.size();
    return out;
  }
  std::vector<imap_src::ImapConn::Head> heads;
  for (const auto& b : batch) heads.push_back({b.message->uid, b.file.header_length});
  std::vector<std::uint32_t> uids;
  std::set<std::uint32_t> seen;               // seen expunged by the moving session
  std::optional<imap_src::MoveFailure> lost;  // a move whose outcome is not known
  bool lost_in_move = false;                  // by a UID MOVE, not by the deletion after copies
  auto where =
      side_->with(group.folder, [&](imap_src::ImapConn& conn) -> util::Result<std::vector<imap_src::Moved>> {
        // Each UID must still hold the message exported, proven in the session that moves it: moved
        // in its place, another message would be purged from the Trash later with no copy of it.
        auto held = conn.holds(
            group.uidvalidity, heads, [&](std::uint32_t uid, std::uint32_t size, std::string_view head) {
              for (const auto& b : batch)
                if (b.message->uid == uid)
                  return size == b.file.file.size && sha256_hex(head) == b.file.header_sha256;
              return false;
            });
        if (!held) return util::fail(held.error().error());
        for (const auto& b : batch)
          if (conn.seen_gone(b.message->uid)) seen.insert(b.message->uid);
        std::sort(held->begin(), held->end());
        for (const auto& b : batch)  // in the batch's order, as move_uids answers
          if (std::binary_search(held->begin(), held->end(), b.message->uid)) uids.push_back(b.message->uid);
        auto moved = conn.move_uids(group.uidvalidity, uids, *trash_);
        if (conn.expunged_unasked()) server_fault_ = out.outcome.server_fault = *conn.expunged_unasked();
        if (!moved && deletion_lost(moved.error())) {
          lost = moved.error();
          lost_in_move = conn.has_move;
        }
        if (!moved) return util::fail(moved.error().error());
        return std::move(*moved);
      });
  if (!where && !lost) return fail_all(where.error());
  // Unproven: left where it is, its file kept.
  std::sort(uids.begin(), uids.end());
  std::vector<ExportedEntry> proven;
  for (auto& b : batch) {
    if (std::binary_search(uids.begin(), uids.end(), b.message->uid))
      proven.push_back(std::move(b));
    else
      out.outcome.failed.emplace_back(
          b.message, util::Error(seen.contains(b.message->uid) ? imap_src::kSeenGone : kNotTheExported));
  }
  batch = std::move(proven);
  if (!where) {
    look_again(group, batch, *lost, lost_in_move, out);
    return out;
  }
  // One the server says it did not move is neither recorded nor counted: its file stays. One whose
  // copy the server made without deleting its original has that copy recorded, for the purge.
  for (std::size_t i = 0; i < batch.size(); ++i) {
    const imap_src::Moved& w = (*where)[i];
    const db::MessageRef* m = batch[i].message;
    const auto trash_uid = w.to ? std::optional(w.to->uid) : std::nullopt;
    if (w.copied && w.elsewhere) {
      out.elsewhere.insert(m->uid);
      out.outcome.lines.emplace_back(m, removed_elsewhere(trash_uid));
    } else if (w.copied) {
      out.outcome.failed.emplace_back(m, util::Error(left_with_copy(trash_uid)));
      out.kept.push_back(std::move(batch[i]));
      out.kept_where.push_back(w.to);
      continue;
    } else if (!w.moved) {
      out.outcome.failed.emplace_back(
          m, util::Error(w.seen_gone ? imap_src::kSeenGone : not_moved(batch[i].file.file.path.string())));
      continue;
    }
    out.moved.push_back(std::move(batch[i]));
    out.where.push_back(w.to);
  }
  return out;
}

void ExportCommit::look_again(const ExportGroup& group, std::vector<ExportedEntry>& batch,
                              const imap_src::MoveFailure& lost, bool by_move, Moved& out) {
  std::vector<std::uint32_t> uids;
  std::vector<std::optional<CopyPrint>> prints;
  for (const auto& b : batch) {
    uids.push_back(b.message->uid);
    prints.push_back(
        CopyPrint{b.file.file.size, b.file.header_length, b.file.header_sha256, b.file.message_id});
  }
  const auto found =
      look_again_at_move(sign_in_, group.folder, group.uidvalidity, *trash_, uids, prints, lost);
  std::size_t moved = 0;
  for (std::size_t i = 0; i < batch.size(); ++i) {
    const db::MessageRef* m = batch[i].message;
    const auto trash_uid = found[i].to ? std::optional(found[i].to->uid) : std::nullopt;
    switch (found[i].found) {
      case LookedMove::Found::Left:
        out.outcome.failed.emplace_back(m, util::Error(lost.message()));
        continue;
      case LookedMove::Found::Both:
      case LookedMove::Found::Unsure:
        // Still in its folder, or not known to have left it: its copy (if any) recorded, its index
        // row kept, for the next scan to tell.
        out.outcome.failed.emplace_back(
            m, util::Error(found[i].found == LookedMove::Found::Both ? left_with_copy(trash_uid)
                                                                     : move_unsure(lost.message())));
        out.kept.push_back(std::move(batch[i]));
        out.kept_where.push_back(found[i].to);
        continue;
      case LookedMove::Found::Unproven:
        // Its copy is somewhere in the Trash: recorded without a Trash UID, the purge finds it by its
        // bytes, and only that.
        out.unproven.insert(m->uid);
        out.outcome.failed.emplace_back(m,
                                        util::Error(copy_not_where_said(batch[i].file.file.path.string())));
        break;
      case LookedMove::Found::Moved:
        ++moved;
        break;
    }
    out.moved.push_back(std::move(batch[i]));
    out.where.push_back(found[i].to);
  }
  if (moved > 0)
    out.outcome.notes.push_back(fmt::format(
        "a ligação caiu ao {}; vistas de novo, {} mensagens já não estão na pasta e contam como movidas: {}",
        by_move ? "mover para o Lixo" : "apagar os originais copiados para o Lixo", moved, lost.message()));
}

// Recorded, then carried to the Trash in the index: a message recorded as moved but still in its
// old folder in the index is read again by the next scan, while one that left it but was not
// recorded would never be purged. The index row follows the message to its Trash UID when the
// server said it, so that the job's closing read of the Trash finds it known; the others are
// forgotten there, for that read to fetch. A failed record fails the group's messages (in the
// Trash with their files all the same); a failed carry fails the job.
GroupOutcome ExportCommit::record(Moved moved) {
  GroupOutcome out = std::move(moved.outcome);
  if (!moved.kept.empty()) {
    // Their failure is said already; a record that cannot be written is one more line.
    auto index = db_.lock();
    if (auto r = record_moved(*index, account_id_, *trash_, moved.kept, moved.kept_where); !r)
      for (const auto& m : moved.kept) out.failed.emplace_back(m.message, r.error());
  }
  if (moved.moved.empty()) return out;
  std::vector<db::MovedUid> carried;
  for (std::size_t i = 0; i < moved.moved.size(); ++i) {
    db::MovedUid m{moved.moved[i].message->uid, std::nullopt};
    if (const auto& w = moved.where[i]) m.to = db::MovedUid::Place{w->uidvalidity, w->uid};
    carried.push_back(m);
  }
  auto index = db_.lock();
  auto counted = [&](const ExportedEntry& m) {
    return !moved.unproven.contains(m.message->uid) && !moved.elsewhere.contains(m.message->uid);
  };
  if (auto r = record_moved(*index, account_id_, *trash_, moved.moved, moved.where); !r) {
    for (const auto& m : moved.moved)
      if (!moved.unproven.contains(m.message->uid)) out.failed.emplace_back(m.message, r.error());
  } else {
    for (const auto& m : moved.moved) {
      if (moved.unproven.contains(m.message->uid)) continue;
      if (counted(m)) ++out.ok;
      out.in_trash += static_cast<std::int64_t>(m.file.file.size);
    }
  }
  if (auto f = db::carry_messages(*index, account_id_, moved.folder, *trash_, carried); !f)
    out.fatal = f.error();
  return out;
}

}  // namespace jobs
