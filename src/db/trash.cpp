#include "db/trash.hpp"

#include "db/statement.hpp"

namespace db {

util::Result<void> record_trashed(Connection& conn, const std::string& account_id,
                                  const std::string& message_id, std::int64_t size,
                                  const std::string& backup_path, const std::optional<std::string>& subject) {
  return execute(conn,
                 "INSERT INTO trashed (account_id,message_id,size,backup_path,subject,ts) VALUES "
                 "(?1,?2,?3,?4,?5,strftime('%s','now'))",
                 account_id, message_id, size, backup_path, subject);
}

util::Result<std::vector<TrashRecord>> pending_trash(Connection& conn,
                                                     const std::optional<std::string>& account_id) {
  return query<TrashRecord>(
      conn,
      "SELECT id,account_id,message_id,size,backup_path,subject,ts FROM trashed "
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
        return t;
      },
      account_id);
}

util::Result<void> set_trash_state(Connection& conn, std::int64_t id, const std::string& state) {
  return execute(conn, "UPDATE trashed SET state=?2 WHERE id=?1", id, state);
}

}  // namespace db
