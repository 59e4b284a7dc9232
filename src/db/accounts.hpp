#pragma once
// The accounts table.
#include <optional>
#include <string>
#include <vector>

#include "db/connection.hpp"
#include "db/records.hpp"
#include "util/error.hpp"

namespace db {

// Every account, ordered by label in byte order; one unreadable row fails the listing.
util::Result<std::vector<Account>> list_accounts(Connection& conn);
// The account with exactly this id, or "conta não encontrada".
util::Result<Account> get_account(Connection& conn, const std::string& id);
// Stores id, label, kind, host, port, username and created_at; the scan and quota columns stay NULL.
util::Result<void> insert_account(Connection& conn, const Account& account);
// An unknown id is a silent success.
util::Result<void> set_quota(Connection& conn, const std::string& id, std::int64_t used, std::int64_t limit);
// The account's last scan timed now; an unknown id is a silent success.
util::Result<void> set_last_scan(Connection& conn, const std::string& id);
// Deletes the account's row (the cascades remove what hangs on it); false when it had none.
util::Result<bool> delete_account(Connection& conn, const std::string& id);

}  // namespace db
