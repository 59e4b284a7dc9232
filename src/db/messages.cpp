/*
 * Answers questions about indexed folders, messages and attachments, and removes or moves their
 * rows. The lookups each run a single SELECT, or one prepared statement per id, and hand any
 * database error back to the caller. The three writers share one shape: begin a transaction,
 * change attachments and messages together, call fold_sender_changes, then commit. Returning
 * before that commit abandons the whole change. Rows of the two tables are tied by account, folder
 * and UID, so a change to that key in one must be matched in the other.
 */
#include "db/messages.hpp"

#include <algorithm>

#include "db/folders.hpp"
#include "db/kept_totals.hpp"
#include "db/statement.hpp"
#include "db/transaction.hpp"

namespace db {

// Column numbers follow the SELECT_ITEMS list, so a column added or moved there must be changed
// here too. The last four come from the message and may be NULL, hence the optional reads. A
// failed read is not reported here: the caller checks r.error() afterwards.
AttachmentItem map_item(RowReader& r) {
  AttachmentItem it;
  it.id = r.i64(0);
  it.account_id = r.text(1);
  it.account_label = r.text(2);
  it.folder = r.text(3);
  it.uid = r.u32(4);
  it.part = r.text(5);
  it.filename = r.text(6);
  it.mime = r.text(7);
  it.size = r.i64(8);
  it.is_inline = r.flag(9);
  it.subject = r.opt_text(10);
  it.from_name = r.opt_text(11);
  it.from_addr = r.opt_text(12);
  it.date = r.opt_i64(13);
  return it;
}

namespace {
// An empty list means no restriction, not that nothing matches. Names are compared exactly, case
// included.
bool listed(const std::vector<std::string>& folders, const std::string& name) {
  return folders.empty() || std::find(folders.begin(), folders.end(), name) != folders.end();
}
}  // namespace

// Finding no such folder is a success holding an empty optional, distinct from a database error.
// With several folders of that kind, LIMIT 1 without an ORDER BY leaves open which one is
// returned.
util::Result<std::optional<std::string>> folder_special(Connection& conn, const std::string& account_id,
                                                        const std::string& special) {
  auto names = query<std::string>(
      conn, "SELECT name FROM folders WHERE account_id=?1 AND special=?2 LIMIT 1",
      [](RowReader& r) { return r.text(0); }, account_id, special);
  if (!names) return util::fail(names.error());
  if (names->empty()) return std::optional<std::string>{};
  return std::optional<std::string>(std::move(names->front()));
}

util::Result<std::vector<std::string>> default_folders(Connection& conn, const std::string& account_id) {
  // COALESCE matters for folders without a special kind: NULL NOT IN (...) yields NULL, which
  // would drop those ordinary folders from the result.
  return query<std::string>(
      conn,
      "SELECT name FROM folders WHERE account_id=?1 AND COALESCE(special,'') NOT IN "
      "('trash','junk','drafts')",
      [](RowReader& r) { return r.text(0); }, account_id);
}

util::Result<bool> account_has_messages(Connection& conn, const std::string& account_id) {
  // The constant 1 with LIMIT 1 lets the query stop at the first matching row instead of counting
  // them.
  auto rows = query<int>(
      conn, "SELECT 1 FROM messages WHERE account_id=?1 LIMIT 1", [](RowReader&) { return 1; }, account_id);
  if (!rows) return util::fail(rows.error());
  return !rows->empty();
}

util::Result<std::map<std::uint32_t, std::uint32_t>> indexed_sizes(Connection& conn,
                                                                   const std::string& account_id,
                                                                   const std::string& folder) {
  auto rows = query<std::pair<std::uint32_t, std::uint32_t>>(
      conn, "SELECT uid, size FROM messages WHERE account_id=?1 AND folder=?2",
      [](RowReader& r) { return std::pair(r.u32(0), r.u32(1)); }, account_id, folder);
  if (!rows) return util::fail(rows.error());
  return std::map<std::uint32_t, std::uint32_t>(rows->begin(), rows->end());
}

util::Result<std::unordered_set<std::uint32_t>> known_uids(Connection& conn, const std::string& account_id,
                                                           const std::string& folder) {
  auto uids = query<std::uint32_t>(
      conn, "SELECT uid FROM messages WHERE account_id=?1 AND folder=?2",
      [](RowReader& r) { return r.u32(0); }, account_id, folder);
  if (!uids) return util::fail(uids.error());
  return std::unordered_set<std::uint32_t>(uids->begin(), uids->end());
}

util::Result<void> reset_folder(Connection& conn, const std::string& account_id, const std::string& folder) {
  // Both deletes or neither: messages left without their attachment rows would be lost for good.
  auto tx = Transaction::begin(conn);
  if (!tx) return util::fail(tx.error());
  if (auto r = execute(conn, "DELETE FROM attachments WHERE account_id=?1 AND folder=?2", account_id, folder);
      !r)
    return r;
  if (auto r = execute(conn, "DELETE FROM messages WHERE account_id=?1 AND folder=?2", account_id, folder);
      !r)
    return r;
  // Runs before the commit so that what it writes is kept or dropped together with the deletes.
  if (auto r = fold_sender_changes(conn); !r) return r;
  return tx->commit();
}

util::Result<void> forget_messages(Connection& conn, const std::string& account_id, const std::string& folder,
                                   const std::vector<std::uint32_t>& uids) {
  auto tx = Transaction::begin(conn);
  if (!tx) return util::fail(tx.error());
  // Both statements are prepared once and reused for the whole list; a UID that is not indexed
  // deletes nothing and is no error.
  auto att = Statement::prepare(conn, "DELETE FROM attachments WHERE account_id=?1 AND folder=?2 AND uid=?3");
  if (!att) return util::fail(att.error());
  auto msg = Statement::prepare(conn, "DELETE FROM messages WHERE account_id=?1 AND folder=?2 AND uid=?3");
  if (!msg) return util::fail(msg.error());
  for (std::uint32_t uid : uids) {
    for (Statement* st : {&*att, &*msg}) {
      // SQLite refuses new bindings on a statement that has been stepped and not reset.
      st->reset();
      if (auto b = st->bind_all(account_id, folder, uid); !b) return b;
      if (auto r = st->run(); !r) return r;
    }
  }
  if (auto r = fold_sender_changes(conn); !r) return r;
  return tx->commit();
}

util::Result<void> carry_messages(Connection& conn, const std::string& account_id, const std::string& from,
                                  const std::string& to, const std::vector<MovedUid>& moved) {
  auto tx = Transaction::begin(conn);
  if (!tx) return util::fail(tx.error());
  // Read inside the transaction, so the UIDVALIDITY compared below belongs to the same state as
  // the rows being moved.
  auto held = stored_uidvalidity(conn, account_id, to);
  if (!held) return util::fail(held.error());
  auto gone_att =
      Statement::prepare(conn, "DELETE FROM attachments WHERE account_id=?1 AND folder=?2 AND uid=?3");
  if (!gone_att) return util::fail(gone_att.error());
  auto gone_msg =
      Statement::prepare(conn, "DELETE FROM messages WHERE account_id=?1 AND folder=?2 AND uid=?3");
  if (!gone_msg) return util::fail(gone_msg.error());
  auto move_msg = Statement::prepare(
      conn, "UPDATE messages SET folder=?4, uid=?5 WHERE account_id=?1 AND folder=?2 AND uid=?3");
  if (!move_msg) return util::fail(move_msg.error());
  auto move_att = Statement::prepare(
      conn, "UPDATE attachments SET folder=?4, uid=?5 WHERE account_id=?1 AND folder=?2 AND uid=?3");
  if (!move_att) return util::fail(move_att.error());
  // Binds the arguments in order from ?1, so the deletes take three values and the updates five,
  // the last two being the new folder and UID.
  auto run = [](Statement& st, const auto&... args) -> util::Result<void> {
    st.reset();
    if (auto b = st.bind_all(args...); !b) return b;
    return st.run();
  };
  for (const auto& m : moved) {
    // All three must hold: the server gave a destination, the index holds a UIDVALIDITY for `to`,
    // and they agree. With 7 held, a move of UID 12 to UID 40 under 7 clears 40 in `to`, then
    // rekeys 12 as 40. Under 8, or with nothing held, 12 is deleted from `from` instead.
    const bool known = m.to && *held && **held == m.to->uidvalidity;
    // A row already at the new place can only be stale: a UID is never given twice under one
    // UIDVALIDITY.
    const std::string& clear = known ? to : from;
    const std::uint32_t clear_uid = known ? m.to->uid : m.from;
    for (Statement* st : {&*gone_att, &*gone_msg})
      if (auto r = run(*st, account_id, clear, clear_uid); !r) return r;
    // The delete above already removed this message from `from`, so nothing is left to move.
    if (!known) continue;
    // The message row first: its attachment rows then find it at their new key and take its
    // columns once.
    for (Statement* st : {&*move_msg, &*move_att})
      if (auto r = run(*st, account_id, from, m.from, to, m.to->uid); !r) return r;
  }
  if (auto r = fold_sender_changes(conn); !r) return r;
  return tx->commit();
}

util::Result<std::vector<MessageRef>> messages_before(Connection& conn, const std::string& account_id,
                                                      std::int64_t cutoff,
                                                      const std::vector<std::string>& folders) {
  // The bound is strict: with a cutoff of 1000, a message dated 999 is returned and one dated 1000
  // is not.
  auto refs = query<MessageRef>(
      conn,
      "SELECT account_id, folder, uid, size, date, subject FROM messages "
      "WHERE account_id=?1 AND date IS NOT NULL AND date<?2 ORDER BY folder, uid",
      [](RowReader& r) {
        MessageRef m;
        m.account_id = r.text(0);
        m.folder = r.text(1);
        m.uid = r.u32(2);
        m.size = r.i64(3);
        m.date = r.opt_i64(4);
        m.subject = r.opt_text(5);
        return m;
      },
      account_id, cutoff);
  if (!refs) return refs;
  // The folder list is applied to the fetched rows; erase_if keeps the order of those that remain.
  std::erase_if(*refs, [&](const MessageRef& m) { return !listed(folders, m.folder); });
  return refs;
}

util::Result<std::vector<std::pair<std::int64_t, std::string>>> attachment_ids_for(
    Connection& conn, const std::string& account_id, std::int64_t cutoff, std::int64_t min_size,
    const std::vector<std::string>& folders) {
  using IdFolder = std::pair<std::int64_t, std::string>;
  // The size bound is inclusive while the date bound is strict: with min_size 500 and cutoff 1000,
  // 500 bytes dated 999 qualifies. Inline parts never do. The LEFT JOIN keeps attachments whose
  // folder has no folders row, treated as having no special kind. Trash, junk and drafts stay
  // excluded even when `folders` names them.
  auto ids = query<IdFolder>(
      conn,
      "SELECT a.id, a.folder FROM attachments a "
      "JOIN messages m ON m.account_id=a.account_id AND m.folder=a.folder AND m.uid=a.uid "
      "LEFT JOIN folders f ON f.account_id=a.account_id AND f.name=a.folder "
      "WHERE a.account_id=?1 AND m.date IS NOT NULL AND m.date<?2 AND a.size>=?3 AND a.inline=0 "
      "AND COALESCE(f.special,'') NOT IN ('trash','junk','drafts')",
      [](RowReader& r) {
        std::int64_t id = r.i64(0);
        return IdFolder(id, r.text(1));
      },
      account_id, cutoff, min_size);
  if (!ids) return ids;
  std::erase_if(*ids, [&](const IdFolder& p) { return !listed(folders, p.second); });
  return ids;
}

util::Result<std::vector<AttachmentItem>> attachments_by_ids(Connection& conn,
                                                             const std::vector<std::int64_t>& ids) {
  // One statement looks up the ids one by one, which keeps the input order and its repeats. The
  // result can be shorter than `ids`, so callers must match items by id, not by position.
  auto st = Statement::prepare(conn, std::string(SELECT_ITEMS) + " WHERE a.id=?1");
  if (!st) return util::fail(st.error());
  std::vector<AttachmentItem> out;
  for (std::int64_t id : ids) {
    st->reset();
    if (auto b = st->bind(1, id); !b) return util::fail(b.error());
    auto row = st->step();
    if (!row) return util::fail(row.error());
    // The inner joins also give no row when the attachment's message or account is gone.
    if (!*row) continue;  // removed from the index since it was picked
    RowReader r(*st);
    AttachmentItem it = map_item(r);
    // Checked once after the whole row is mapped; an unreadable column fails the entire call
    // rather than yielding a partial item.
    if (r.error()) return util::fail(*r.error());
    out.push_back(std::move(it));
  }
  return out;
}

}  // namespace db
