/*
 * Keeps the trashed table, which records messages with their backup path and the details of their
 * trash copy. A row is inserted without naming a state, pending_trash lists the rows whose state
 * is 'pending', and the two setters move rows to another state by id.
 */
#include "db/trash.hpp"

#include "db/statement.hpp"
#include "db/transaction.hpp"

namespace db {

namespace {

// A UID column out of range makes the row unreadable, like any other bad value.
std::uint32_t narrow_u32(RowReader& r, std::int64_t v) {
  // The cast below still runs for a bad value, and 4294967296 would become 0, but collect() checks
  // the reader's error before it keeps the record, so that number never reaches a caller.
  if (v < 0 || v > 0xFFFFFFFFll) r.fail_with(util::Error("valor fora do intervalo em trashed"));
  return static_cast<std::uint32_t>(v);
}

}  // namespace

util::Result<void> record_trashed(Connection& conn, const std::string& account_id,
                                  const std::string& message_id, std::int64_t size,
                                  const std::string& backup_path, const std::optional<std::string>& subject,
                                  const TrashCopy& copy) {
  // strftime returns text while pending_trash reads ts with the strict i64, so the column's
  // affinity has to turn it into an integer. Absent optionals are bound as NULL.
  return execute(conn,
                 "INSERT INTO trashed (account_id,message_id,size,backup_path,subject,ts,sha256,trash_uid,"
                 "trash_uidvalidity,trash_folder) VALUES (?1,?2,?3,?4,?5,strftime('%s','now'),?6,?7,?8,?9)",
                 account_id, message_id, size, backup_path, subject, copy.sha256, copy.trash_uid,
                 copy.trash_uidvalidity, copy.trash_folder);
}

util::Result<std::vector<TrashRecord>> pending_trash(Connection& conn,
                                                     const std::optional<std::string>& account_id) {
  // A missing account_id is bound as NULL, which makes the first half of the condition true and
  // lists all accounts.
  return query<TrashRecord>(
      conn,
      "SELECT id,account_id,message_id,size,backup_path,subject,ts,sha256,trash_uid,trash_uidvalidity,"
      "trash_folder "
      "FROM trashed "
      "WHERE state='pending' AND (?1 IS NULL OR account_id=?1) ORDER BY account_id, id",
      [](RowReader& r) {
        TrashRecord t;
        t.id = r.i64(0);
        t.account_id = r.text(1);
        t.message_id = r.text(2);
        t.size = r.i64(3);
        t.backup_path = r.text(4);
        t.subject = r.opt_text(5);
        t.ts = r.i64(6);
        t.copy.sha256 = r.opt_text(7);
        if (auto uid = r.opt_i64(8)) t.copy.trash_uid = narrow_u32(r, *uid);
        if (auto v = r.opt_i64(9)) t.copy.trash_uidvalidity = narrow_u32(r, *v);
        t.copy.trash_folder = r.opt_text(10);
        return t;
      },
      account_id);
}

util::Result<void> set_trash_state(Connection& conn, std::int64_t id, const std::string& state) {
  // An id that matches no row changes nothing and still counts as success.
  return execute(conn, "UPDATE trashed SET state=?2 WHERE id=?1", id, state);
}

util::Result<void> set_trash_states(Connection& conn, const std::vector<std::int64_t>& ids,
                                    const std::string& state) {
  if (ids.empty()) return {};
  // One transaction covers all ids: an early return below destroys `tx`, which rolls back the
  // updates already made. BEGIN fails if the connection is already inside a transaction.
  auto tx = Transaction::begin(conn);
  if (!tx) return util::fail(tx.error());
  auto st = Statement::prepare(conn, "UPDATE trashed SET state=?2 WHERE id=?1");
  if (!st) return util::fail(st.error());
  for (auto id : ids) {
    if (auto b = st->bind_all(id, state); !b) return b;
    if (auto r = st->run(); !r) return r;
    // SQLite refuses new bindings on a statement that has been stepped and not reset, so the next
    // id depends on this.
    st->reset();
  }
  return tx->commit();
}

}  // namespace db
