#include "db/account_removal.hpp"

#include <mutex>

#include "db/kept_totals.hpp"
#include "db/statement.hpp"
#include "db/transaction.hpp"

namespace db {

util::Result<std::int64_t> forget_account_messages(Connection& conn, const std::string& account_id,
                                                   std::int64_t limit) {
  // The same first messages in key order for both statements: the attachment rows go first.
  constexpr const char* kFirst =
      "(folder, uid) IN (SELECT folder, uid FROM messages WHERE account_id=?1 ORDER BY folder, uid LIMIT ?2)";
  auto tx = Transaction::begin(conn);
  if (!tx) return util::fail(tx.error());
  if (auto r = execute(conn, std::string("DELETE FROM attachments WHERE account_id=?1 AND ") + kFirst, account_id,
                       limit);
      !r)
    return util::fail(r.error());
  if (auto r = execute(conn, std::string("DELETE FROM messages WHERE account_id=?1 AND ") + kFirst, account_id,
                       limit);
      !r)
    return util::fail(r.error());
  const std::int64_t forgotten = sqlite3_changes64(conn.raw());
  if (auto r = fold_sender_changes(conn); !r) return util::fail(r.error());
  if (auto r = tx->commit(); !r) return util::fail(r.error());
  return forgotten;
}

util::Result<void> forget_account(Locked& db, const std::string& account_id,
                                  const std::function<util::Result<void>(Connection&)>& last, std::int64_t step) {
  for (;;) {
    std::lock_guard lock(db.mutex);
    auto n = forget_account_messages(db.conn, account_id, step);
    if (!n) return util::fail(n.error());
    if (*n == 0) return last(db.conn);
  }
}

}  // namespace db
