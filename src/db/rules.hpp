#pragma once
// The cleaning rules.
#include <cstdint>
#include <string>
#include <vector>

#include "db/connection.hpp"
#include "db/records.hpp"
#include "util/error.hpp"

namespace db {

// Every rule by name (byte order); a stored params text that does not read fails the listing.
util::Result<std::vector<Rule>> list_rules(Connection& conn);
// Inserts, or updates a known id keeping its last run and last result.
util::Result<void> save_rule(Connection& conn, const Rule& rule);
// A new rule and its "regra-criada" log row, both or neither.
util::Result<void> create_rule(Connection& conn, const Rule& rule);
// Deletes the rule with that id, if there is one.
util::Result<void> delete_rule(Connection& conn, const std::string& id);
// What a rule run leaves in its row: the index's clock as the last run, the summary and the next
// due time. A rule deleted meanwhile changes nothing, which is no failure.
util::Result<void> record_rule_run(Connection& conn, const std::string& id, const std::string& summary,
                                   std::int64_t next_run);

}  // namespace db
