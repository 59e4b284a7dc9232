#include "jobs/archive/archive_commit.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <set>
#include <utility>

#include "db/messages.hpp"
#include "db/transaction.hpp"
#include "db/trash.hpp"
#include "jobs/look_again.hpp"
#include "jobs/move_fate.hpp"

namespace jobs {
namespace {

constexpr const char* kNotTheExported =
    "a mensagem no servidor já não é a que foi exportada; não a movi para o Lixo";

util::Result<void> record_moved(db::Connection& conn, const std::string& account_id, const std::string& trash,
                                const std::vector<std::pair<ExportedEntry, MoveFate>>& fated) {
  auto tx = db::Transaction::begin(conn);
  if (!tx) return util::fail(tx.error());
  for (const auto& [entry, fate] : fated) {
    const auto& f = entry.file;
    if (!f.message_id) continue;  // nothing to find it by in the Trash: never purged
    db::TrashCopy copy{f.sha256, std::nullopt, std::nullopt, std::nullopt};
    if (fate.to) copy = {f.sha256, fate.to->uid, fate.to->uidvalidity, trash};
    if (auto r = db::record_trashed(conn, account_id, *f.message_id, static_cast<std::int64_t>(f.file.size),
                                    f.file.path.string(), entry.message->subject, copy);
        !r)
      return r;
  }
  return tx->commit();
}

// Counted as the server left it; kept for its record when a copy is, or may be, in the Trash.
void settle(ExportedEntry&& entry, const MoveFate& fate,
            std::vector<std::pair<ExportedEntry, MoveFate>>& fated, GroupOutcome& outcome) {
  if (fate.count == MoveFate::Count::Failed)
    outcome.failed.emplace_back(entry.message, util::Error(*fate.text));
  if (fate.count == MoveFate::Count::Neither) outcome.lines.emplace_back(entry.message, *fate.text);
  if (fate.has_copy) fated.emplace_back(std::move(entry), fate);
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
  Moved out{group.folder, {}, {}};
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
  for (std::size_t i = 0; i < batch.size(); ++i) {
    const MoveFate fate = trash_fate(looked_at((*where)[i]), batch[i].file.file.path.string(), std::nullopt,
                                     batch[i].file.message_id.has_value());
    settle(std::move(batch[i]), fate, out.fated, out.outcome);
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
    const MoveFate fate = trash_fate(found[i], batch[i].file.file.path.string(), lost.message(),
                                     batch[i].file.message_id.has_value());
    if (fate.count == MoveFate::Count::Moved) ++moved;
    settle(std::move(batch[i]), fate, out.fated, out.outcome);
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
  if (moved.fated.empty()) return out;
  std::vector<db::MovedUid> carried;
  for (const auto& [entry, fate] : moved.fated) {
    if (!fate.left_folder) continue;
    db::MovedUid m{entry.message->uid, std::nullopt};
    if (fate.to) m.to = db::MovedUid::Place{fate.to->uidvalidity, fate.to->uid};
    carried.push_back(m);
  }
  auto index = db_.lock();
  if (auto r = record_moved(*index, account_id_, *trash_, moved.fated); !r) {
    bool said = false;
    for (const auto& [entry, fate] : moved.fated)
      if (fate.count != MoveFate::Count::Failed)
        out.failed.emplace_back(entry.message, r.error());
      else if (!std::exchange(said, true))
        // Failed already: the record's failure is one more line, not one more message.
        out.notes.push_back(
            "as cópias no Lixo de mensagens que não foram movidas ficam por registar para a "
            "limpeza do Lixo: " +
            r.error().text());
  } else {
    for (const auto& [entry, fate] : moved.fated) {
      if (fate.count == MoveFate::Count::Failed) continue;
      if (fate.count == MoveFate::Count::Moved) ++out.ok;
      out.in_trash += static_cast<std::int64_t>(entry.file.file.size);
    }
  }
  if (!carried.empty())
    if (auto f = db::carry_messages(*index, account_id_, moved.folder, *trash_, carried); !f)
      out.fatal = f.error();
  return out;
}

}  // namespace jobs
