/*
 * Appends entries to the ops_log table and reads the latest ones back as LogEntry values.
 */
#include "db/ops_log.hpp"

#include "db/statement.hpp"

namespace db {

util::Result<void> log_op(Connection& conn, const std::optional<std::string>& account_id,
                          const std::string& action, bool ok, std::int64_t freed, const std::string& detail) {
  // Opens no transaction: inside a caller's one, the entry is kept or rolled back with it.
  return execute(conn,
                 "INSERT INTO ops_log (ts,account_id,action,ok,freed,detail) VALUES "
                 "(strftime('%s','now'),?1,?2,?3,?4,?5)",
                 account_id, action, ok, freed, detail);
}

util::Result<std::vector<LogEntry>> recent_log(Connection& conn, std::int64_t limit) {
  // Sorted by id rather than ts, so a clock set back does not reorder entries.
  return query<LogEntry>(
      conn, "SELECT id,ts,account_id,action,ok,freed,detail FROM ops_log ORDER BY id DESC LIMIT ?1",
      [](RowReader& r) {
        LogEntry e;
        e.id = r.i64(0);
        e.ts = r.i64(1);
        e.account_id = r.opt_text(2);
        e.action = r.text(3);
        e.ok = r.flag(4);
        e.freed = r.i64(5);
        e.detail = r.text(6);
        return e;
      },
      limit);
}

}  // namespace db
