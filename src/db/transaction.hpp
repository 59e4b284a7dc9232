#pragma once
// A deferred transaction that rolls back unless committed.
#include "db/connection.hpp"
#include "util/error.hpp"

namespace db {

class Transaction {
 public:
  static util::Result<Transaction> begin(Connection& conn);
  Transaction(Transaction&& o) noexcept : conn_(o.conn_) { o.conn_ = nullptr; }
  Transaction& operator=(Transaction&&) = delete;
  ~Transaction();

  util::Result<void> commit();

 private:
  explicit Transaction(Connection& c) : conn_(&c) {}
  Connection* conn_;
};

}  // namespace db
