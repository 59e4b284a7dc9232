#pragma once
// The scan's writes of new message summaries: one batch of one folder in one transaction.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "db/connection.hpp"
#include "db/records.hpp"
#include "util/error.hpp"

namespace db {

// INSERT OR REPLACE of each message row (with the number and summed size of its attachment rows),
// then of its attachment rows, all in one deferred transaction; a failure leaves nothing of the
// batch. Each attachment row carries its message's columns, written in the same statement.
util::Result<void> write_messages(Connection& conn, const std::string& account_id, const std::string& folder,
                                  const std::vector<MessageRow>& rows);

// The first scan of an account that holds no messages yet, into an index that may hold others.
// Keeping the totals row by row and placing each message in messages_date and each attachment in
// the indexes of the list's orders cost more than the rest of a batch: while a load runs, its
// batches keep the totals one statement per table and those indexes are left out. finish() puts the
// triggers back; build_order_indexes then builds the indexes on a connection of its own, so that
// nothing waits for the index lock meanwhile. Answers stay the same throughout (pages in the orders
// whose index is missing come from passes, more slowly). Between batches the caller may release the
// index lock as with write_messages; what an interrupted load leaves out, the next start puts back.
class BulkLoad {
 public:
  static util::Result<BulkLoad> begin(Connection& conn);
  BulkLoad(BulkLoad&& o) noexcept : conn_(std::exchange(o.conn_, nullptr)), seen_(o.seen_) {}
  BulkLoad& operator=(BulkLoad&&) = delete;
  ~BulkLoad();

  // As write_messages.
  util::Result<void> write(const std::string& account_id, const std::string& folder,
                           const std::vector<MessageRow>& rows);
  util::Result<void> finish();

  // Whether the insert triggers were there at the schema version last looked at.
  struct SchemaSeen {
    std::int64_t version = -1;
    bool triggers = false;
  };

 private:
  explicit BulkLoad(Connection& c) : conn_(&c) {}
  Connection* conn_;
  SchemaSeen seen_;
};

// Builds what a bulk load left out, on its own connection to the index file at `path`: no lock of
// the program is needed, and the readers go on reading the state before it meanwhile.
util::Result<void> build_order_indexes(const std::string& path);

}  // namespace db
