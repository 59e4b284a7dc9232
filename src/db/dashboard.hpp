#pragma once
// The overview totals of the index, for all accounts or one.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/connection.hpp"
#include "util/error.hpp"
#include "util/json.hpp"

namespace db {

struct YearBucket {
  std::int64_t year = 0;
  std::int64_t messages = 0;
  std::int64_t size = 0;
  std::int64_t att_size = 0;
};
util::Json to_json(const YearBucket& y);

struct NamedTotal {
  std::string name;
  std::int64_t count = 0;
  std::int64_t size = 0;
};
util::Json to_json(const NamedTotal& n);

struct Dashboard {
  std::int64_t accounts = 0;
  std::int64_t folders = 0;
  std::int64_t messages = 0;
  std::int64_t messages_size = 0;
  std::int64_t attachments = 0;
  std::int64_t attachments_size = 0;
  std::int64_t messages_with_att = 0;
  std::optional<std::int64_t> oldest;
  std::optional<std::int64_t> newest;
  std::vector<YearBucket> by_year;
  std::vector<NamedTotal> top_senders;
  std::vector<NamedTotal> top_types;
  std::vector<NamedTotal> top_folders;  // raw names from the index; shown decoded (db/display_folders)
  std::int64_t freed_total = 0;
  std::optional<std::int64_t> quota_used;
  std::optional<std::int64_t> quota_limit;
  std::int64_t server_messages = 0;
};
util::Json to_json(const Dashboard& d);

// "?1 IS NULL" without an account, else `column` + " = ?1".
std::string account_filter(const std::optional<std::string>& account, std::string_view column);

// Runs the dashboard's reads under the caller's lock on the index; the first failure ends it.
util::Result<Dashboard> dashboard(Connection& conn, const std::optional<std::string>& account);

}  // namespace db
