#pragma once
// The key/value settings table.
#include <optional>
#include <string>

#include "db/connection.hpp"
#include "util/error.hpp"

namespace db {

util::Result<std::optional<std::string>> get_setting(Connection& conn, const std::string& key);
util::Result<void> set_setting(Connection& conn, const std::string& key, const std::string& value);

// Deletes a settings row so that its bytes do not linger in the file: the freed page is zeroed and
// the write-ahead log that still holds the old page is emptied. A failure leaves the row for the
// next time.
void erase_setting(Connection& conn, const std::string& key);

}  // namespace db
