#pragma once
// The folder rows the scan keeps: the indexed names, each with the server's UIDVALIDITY, kind and
// message count.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "db/connection.hpp"
#include "util/error.hpp"

namespace db {

// The raw names of the account's indexed folders.
util::Result<std::vector<std::string>> indexed_folders(Connection& conn, const std::string& account_id);
util::Result<void> drop_folder_row(Connection& conn, const std::string& account_id, const std::string& name);
// The UIDVALIDITY the index holds for the folder; none when it has no row.
util::Result<std::optional<std::uint32_t>> stored_uidvalidity(Connection& conn, const std::string& account_id,
                                                              const std::string& name);
// Creates or updates the folder's row with the server's UIDVALIDITY and kind, timed now.
util::Result<void> upsert_folder(Connection& conn, const std::string& account_id, const std::string& name,
                                 std::uint32_t uidvalidity, const std::optional<std::string>& special);
util::Result<void> set_server_count(Connection& conn, const std::string& account_id, const std::string& name,
                                    std::int64_t count);

}  // namespace db
