#pragma once
// Messages moved to a server Trash, waiting to be purged.
#include <optional>
#include <string>
#include <vector>

#include "db/connection.hpp"
#include "db/records.hpp"
#include "util/error.hpp"

namespace db {

// Records one move as "pending", timed by the database. `copy` is what the purge checks before it
// deletes: without a digest the backup cannot be verified and the record is never purged.
util::Result<void> record_trashed(Connection& conn, const std::string& account_id,
                                  const std::string& message_id, std::int64_t size,
                                  const std::string& backup_path, const std::optional<std::string>& subject,
                                  const TrashCopy& copy = {});
// Pending records of one account or of all, by account id (byte order) then record id.
util::Result<std::vector<TrashRecord>> pending_trash(Connection& conn,
                                                     const std::optional<std::string>& account_id);
// An unknown id is a silent success.
util::Result<void> set_trash_state(Connection& conn, std::int64_t id, const std::string& state);
// The same for several records, all or none, in one transaction.
util::Result<void> set_trash_states(Connection& conn, const std::vector<std::int64_t>& ids,
                                    const std::string& state);

}  // namespace db
