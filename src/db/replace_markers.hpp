#pragma once
// The marker of a message replacement that may have left its new version on the server: kept
// from before the new version is sent until the replacement is confirmed, so that the next attempt
// finds that version instead of adding a second one.
#include <cstdint>
#include <optional>
#include <string>

#include "db/connection.hpp"
#include "util/error.hpp"

namespace db {

// A message as the replacement names it: its folder's UIDVALIDITY with the UID.
struct MessageKey {
  std::string account_id;
  std::string folder;  // raw name
  std::uint32_t uidvalidity = 0;
  std::uint32_t uid = 0;
};

util::Result<std::optional<std::string>> replace_marker(Connection& conn, const MessageKey& key);
// Keeps `marker` for the message, in place of any earlier one.
util::Result<void> keep_replace_marker(Connection& conn, const MessageKey& key, const std::string& marker);
util::Result<void> forget_replace_marker(Connection& conn, const MessageKey& key);

}  // namespace db
