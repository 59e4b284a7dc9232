/*
 * Reads and writes the rows of the accounts table through the shared statement helpers. A new row
 * starts without scan time or quota, which later updates fill in by id. No function opens a
 * transaction of its own, so a caller that needs several changes to hold together must wrap them.
 */
#include "db/accounts.hpp"

#include "db/statement.hpp"

namespace db {

util::Result<std::vector<Account>> list_accounts(Connection& conn) {
  return query<Account>(
      conn,
      "SELECT id,label,kind,host,port,username,created_at,last_scan,quota_used,quota_limit FROM accounts "
      "ORDER BY label",
      [](RowReader& r) {
        // Columns are read by position, so this order must follow the SELECT list.
        Account a;
        a.id = r.text(0);
        a.label = r.text(1);
        a.kind = r.text(2);
        a.host = r.text(3);
        a.port = r.u16(4);
        a.username = r.text(5);
        a.created_at = r.i64(6);
        a.last_scan = r.opt_i64(7);
        a.quota_used = r.opt_i64(8);
        a.quota_limit = r.opt_i64(9);
        return a;
      });
}

// Searches the full listing, so an unreadable row of another account fails this call too, with
// that error instead of NotFound.
util::Result<Account> get_account(Connection& conn, const std::string& id) {
  auto all = list_accounts(conn);
  if (!all) return util::fail(all.error());
  for (auto& a : *all)
    if (a.id == id) return std::move(a);
  return util::fail("conta não encontrada", util::ErrorCode::NotFound);
}

util::Result<void> insert_account(Connection& conn, const Account& a) {
  return execute(conn,
                 "INSERT INTO accounts (id,label,kind,host,port,username,created_at) VALUES "
                 "(?1,?2,?3,?4,?5,?6,?7)",
                 a.id, a.label, a.kind, a.host, static_cast<std::int64_t>(a.port), a.username, a.created_at);
}

util::Result<void> set_quota(Connection& conn, const std::string& id, std::int64_t used, std::int64_t limit) {
  return execute(conn, "UPDATE accounts SET quota_used=?2, quota_limit=?3 WHERE id=?1", id, used, limit);
}

util::Result<void> set_last_scan(Connection& conn, const std::string& id) {
  // Stored as seconds since the Unix epoch, by the database's clock.
  return execute(conn, "UPDATE accounts SET last_scan=strftime('%s','now') WHERE id=?1", id);
}

util::Result<bool> delete_account(Connection& conn, const std::string& id) {
  if (auto r = execute(conn, "DELETE FROM accounts WHERE id = ?1", id); !r) return util::fail(r.error());
  // Counts the rows this DELETE removed itself, not those of cascades, and must be read before
  // another statement changes rows on the connection.
  return sqlite3_changes(conn.raw()) != 0;
}

}  // namespace db
