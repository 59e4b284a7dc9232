#include "db/transaction.hpp"

#include <sqlite3.h>

namespace db {

util::Result<Transaction> Transaction::begin(Connection& conn) {
  if (auto r = conn.exec("BEGIN DEFERRED"); !r) return util::fail(r.error());
  return Transaction(conn);
}

Transaction::~Transaction() {
  // Still open: a step failed (or commit did). Nothing of it may stay.
  if (conn_ && !sqlite3_get_autocommit(conn_->raw())) (void)conn_->exec("ROLLBACK");
}

util::Result<void> Transaction::commit() {
  Connection* c = conn_;
  auto r = c->exec("COMMIT");
  if (r) conn_ = nullptr;
  return r;
}

}  // namespace db
