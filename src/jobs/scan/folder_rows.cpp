/*
 * Single SQL statements over the folder rows, keyed by account and folder name, and over the
 * account's scan time. They take no lock and open no transaction themselves; that is left to the
 * caller. In a scan the stored UIDVALIDITY has to be read before upsert_folder overwrites it, and
 * set_server_count has to follow the upsert, since an UPDATE without a matching row changes
 * nothing and still succeeds.
 */
#include "jobs/scan/folder_rows.hpp"

#include "db/statement.hpp"

namespace jobs {

util::Result<std::vector<std::string>> indexed_folders(db::Connection& conn, const std::string& account_id) {
  return db::query<std::string>(
      conn, "SELECT name FROM folders WHERE account_id=?1", [](db::RowReader& r) { return r.text(0); },
      account_id);
}

// The statement names the folder row alone; the scan empties the folder with db::reset_folder
// first.
util::Result<void> drop_folder_row(db::Connection& conn, const std::string& account_id,
                                   const std::string& name) {
  return db::execute(conn, "DELETE FROM folders WHERE account_id=?1 AND name=?2", account_id, name);
}

util::Result<std::optional<std::uint32_t>> stored_uidvalidity(db::Connection& conn,
                                                              const std::string& account_id,
                                                              const std::string& name) {
  auto rows = db::query<std::uint32_t>(
      conn, "SELECT uidvalidity FROM folders WHERE account_id=?1 AND name=?2",
      [](db::RowReader& r) { return r.u32(0); }, account_id, name);
  if (!rows) return util::fail(rows.error());
  // No row is a success with an empty value, which lets the caller tell an unknown folder from a
  // failed query.
  if (rows->empty()) return std::optional<std::uint32_t>();
  return std::optional<std::uint32_t>(rows->front());
}

// On conflict only the three listed columns change, so a server_count stored earlier survives. An
// empty `special` clears the old one.
util::Result<void> upsert_folder(db::Connection& conn, const std::string& account_id, const std::string& name,
                                 std::uint32_t uidvalidity, const std::optional<std::string>& special) {
  return db::execute(conn,
                     "INSERT INTO folders (account_id,name,uidvalidity,special,scanned_at) "
                     "VALUES (?1,?2,?3,?4,strftime('%s','now'))\n"
                     "ON CONFLICT(account_id,name) DO UPDATE SET uidvalidity=excluded.uidvalidity, "
                     "special=excluded.special, scanned_at=excluded.scanned_at",
                     account_id, name, uidvalidity, special);
}

util::Result<void> set_server_count(db::Connection& conn, const std::string& account_id,
                                    const std::string& name, std::int64_t count) {
  return db::execute(conn, "UPDATE folders SET server_count=?3 WHERE account_id=?1 AND name=?2", account_id,
                     name, count);
}

util::Result<void> set_last_scan(db::Connection& conn, const std::string& account_id) {
  return db::execute(conn, "UPDATE accounts SET last_scan=strftime('%s','now') WHERE id=?1", account_id);
}

}  // namespace jobs
