/*
 * Reads, upserts and deletes rows of the settings table with parameterised statements, each
 * prepared for the one call.
 */
#include "db/settings.hpp"

#include "db/statement.hpp"

namespace db {

util::Result<std::optional<std::string>> get_setting(Connection& conn, const std::string& key) {
  auto st = Statement::prepare(conn, "SELECT value FROM settings WHERE key=?1");
  if (!st) return util::fail(st.error());
  if (auto b = st->bind_all(key); !b) return util::fail(b.error());
  auto row = st->step();
  if (!row) return util::fail(row.error());
  // No row gives an empty optional, which differs from a stored empty text; a NULL or non-text
  // value is an error, because text() is strict.
  if (!*row) return std::optional<std::string>{};
  RowReader r(*st);
  std::string v = r.text(0);
  return r.finish(std::optional<std::string>(std::move(v)));
}

util::Result<void> set_setting(Connection& conn, const std::string& key, const std::string& value) {
  return execute(conn,
                 "INSERT INTO settings (key,value) VALUES (?1,?2) ON CONFLICT(key) DO UPDATE SET "
                 "value=excluded.value",
                 key, value);
}

void erase_setting(Connection& conn, const std::string& key) {
  bool was_secure = false;
  if (auto st = Statement::prepare(conn, "PRAGMA secure_delete"); st && st->step().value_or(false))
    was_secure = sqlite3_column_int(st->raw(), 0) != 0;
  (void)conn.exec("PRAGMA secure_delete = ON");
  // The log is truncated only after the delete has succeeded.
  if (execute(conn, "DELETE FROM settings WHERE key=?1", key))
    (void)conn.exec("PRAGMA wal_checkpoint(TRUNCATE)");
  if (!was_secure) (void)conn.exec("PRAGMA secure_delete = OFF");
}

}  // namespace db
