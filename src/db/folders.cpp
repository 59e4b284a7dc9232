/*
 * Reads and writes the folders table with one statement per call, a row being known by account and
 * raw name together. upsert_folder makes the row and has to come before set_server_count, which
 * only updates and changes nothing when the row is absent. No function here opens a transaction,
 * so grouping several changes is up to the caller.
 */
#include "db/folders.hpp"

#include "db/statement.hpp"

namespace db {

// The query sets no order, so callers cannot rely on one.
util::Result<std::vector<std::string>> indexed_folders(Connection& conn, const std::string& account_id) {
  return query<std::string>(
      conn, "SELECT name FROM folders WHERE account_id=?1", [](RowReader& r) { return r.text(0); },
      account_id);
}

util::Result<void> drop_folder_row(Connection& conn, const std::string& account_id, const std::string& name) {
  return execute(conn, "DELETE FROM folders WHERE account_id=?1 AND name=?2", account_id, name);
}

util::Result<std::optional<std::uint32_t>> stored_uidvalidity(Connection& conn, const std::string& account_id,
                                                              const std::string& name) {
  auto rows = query<std::uint32_t>(
      conn, "SELECT uidvalidity FROM folders WHERE account_id=?1 AND name=?2",
      [](RowReader& r) { return r.u32(0); }, account_id, name);
  if (!rows) return util::fail(rows.error());
  // No row is a success holding an empty optional, distinct from a failed query.
  if (rows->empty()) return std::optional<std::uint32_t>();
  return std::optional<std::uint32_t>(rows->front());
}

// For an existing row server_count is not among the columns set, so the earlier count stays; an
// empty special overwrites the stored kind with NULL.
util::Result<void> upsert_folder(Connection& conn, const std::string& account_id, const std::string& name,
                                 std::uint32_t uidvalidity, const std::optional<std::string>& special) {
  return execute(conn,
                 "INSERT INTO folders (account_id,name,uidvalidity,special,scanned_at) "
                 "VALUES (?1,?2,?3,?4,strftime('%s','now'))\n"
                 "ON CONFLICT(account_id,name) DO UPDATE SET uidvalidity=excluded.uidvalidity, "
                 "special=excluded.special, scanned_at=excluded.scanned_at",
                 account_id, name, uidvalidity, special);
}

util::Result<void> set_server_count(Connection& conn, const std::string& account_id, const std::string& name,
                                    std::int64_t count) {
  return execute(conn, "UPDATE folders SET server_count=?3 WHERE account_id=?1 AND name=?2", account_id, name,
                 count);
}

}  // namespace db
