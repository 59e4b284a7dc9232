#pragma once
// The cleaning rules.
#include <vector>

#include "db/connection.hpp"
#include "db/records.hpp"
#include "util/error.hpp"

namespace db {

// Every rule by name (byte order); a stored params text that does not read fails the listing.
util::Result<std::vector<Rule>> list_rules(Connection& conn);
// Inserts, or updates a known id keeping its last run and last result.
util::Result<void> save_rule(Connection& conn, const Rule& rule);

}  // namespace db
