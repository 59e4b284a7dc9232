/*
 * Sends each batch either to the bulk loader or to the ordinary write. open decides once, and
 * `bulk_` holds that choice until close, so later batches stay on the bulk path although the
 * account has messages by then.
 */
#include "jobs/scan/message_sink.hpp"

#include "db/messages.hpp"

namespace jobs {

util::Result<void> MessageSink::open(db::Connection& conn, const std::string& account_id) {
  auto any = db::account_has_messages(conn, account_id);
  if (!any) return util::fail(any.error());
  if (!*any) {
    auto bulk = db::BulkLoad::begin(conn);
    if (!bulk) return util::fail(bulk.error());
    bulk_.emplace(std::move(*bulk));
  }
  return {};
}

util::Result<void> MessageSink::write(db::Connection& conn, const std::string& account_id,
                                      const std::string& folder, const std::vector<db::MessageRow>& rows) {
  if (bulk_) return bulk_->write(account_id, folder, rows);
  return db::write_messages(conn, account_id, folder, rows);
}

util::Result<void> MessageSink::close() {
  if (!bulk_) return {};
  auto r = bulk_->finish();
  // Dropped even when finish failed, so a second close does nothing.
  bulk_.reset();
  return r;
}

}  // namespace jobs
