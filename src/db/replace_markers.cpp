/*
 * Keeps at most one marker for each message, in a table keyed by account, folder, UIDVALIDITY and
 * UID. All three functions match the whole key, so a marker kept under one UIDVALIDITY is not
 * found under another.
 */
#include "db/replace_markers.hpp"

#include "db/statement.hpp"

namespace db {

util::Result<std::optional<std::string>> replace_marker(Connection& conn, const MessageKey& key) {
  auto rows = query<std::string>(
      conn,
      "SELECT marker FROM replace_markers WHERE account_id=?1 AND folder=?2 AND uidvalidity=?3 AND uid=?4",
      [](RowReader& r) { return r.text(0); }, key.account_id, key.folder, key.uidvalidity, key.uid);
  if (!rows) return util::fail(rows.error());
  // No row is a normal answer, an empty optional; only a failed query is an error.
  if (rows->empty()) return std::optional<std::string>();
  return std::optional<std::string>(rows->front());
}

// The conflict target is the table's primary key, so a second marker overwrites the first and
// renews its time.
util::Result<void> keep_replace_marker(Connection& conn, const MessageKey& key, const std::string& marker) {
  return execute(conn,
                 "INSERT INTO replace_markers (account_id,folder,uidvalidity,uid,marker,ts) "
                 "VALUES (?1,?2,?3,?4,?5,strftime('%s','now')) "
                 "ON CONFLICT(account_id,folder,uidvalidity,uid) DO UPDATE SET marker=excluded.marker, "
                 "ts=excluded.ts",
                 key.account_id, key.folder, key.uidvalidity, key.uid, marker);
}

util::Result<void> forget_replace_marker(Connection& conn, const MessageKey& key) {
  return execute(
      conn, "DELETE FROM replace_markers WHERE account_id=?1 AND folder=?2 AND uidvalidity=?3 AND uid=?4",
      key.account_id, key.folder, key.uidvalidity, key.uid);
}

}  // namespace db
