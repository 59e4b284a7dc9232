#pragma once
// Where a scan writes its batches of summaries: one transaction per batch, through the index's bulk
// path while an account that holds no messages yet is read for the first time.
#include <optional>
#include <string>
#include <vector>

#include "db/connection.hpp"
#include "db/mail_rows.hpp"
#include "db/message_batch.hpp"
#include "util/error.hpp"

namespace jobs {

class MessageSink {
 public:
  // Each call under the index lock. Chooses the path for the account's batches.
  util::Result<void> open(db::Connection& conn, const std::string& account_id);
  util::Result<void> write(db::Connection& conn, const std::string& account_id, const std::string& folder,
                           const std::vector<db::MessageRow>& rows);
  // Ends the bulk path (the index then answers as fast as before); nothing to do without one.
  util::Result<void> close();
  // A first full scan is on the bulk path: its order indexes are built after close().
  bool bulk() const { return bulk_.has_value(); }

 private:
  std::optional<db::BulkLoad> bulk_;
};

}  // namespace jobs
