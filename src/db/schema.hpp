#pragma once
// The index file's tables and the column additions that bring an older file up to date.
#include <string>
#include <string_view>

#include "db/connection.hpp"
#include "util/error.hpp"

namespace db {

// Runs the schema script as one batch, then adds the columns a file of an earlier build lacks
// (those it has are left as they are). Any step that fails fails the whole: the file is not used.
// An index written by an earlier build is left to be converted (index_upkeep.hpp).
util::Result<void> apply_schema(Connection& conn);

// The settings of a connection that writes to the index (the program's own, and those that
// convert it or build its indexes beside it).
util::Result<void> apply_writer_settings(Connection& conn);

// Whether the file's schema holds the object `name` of `type` (table, index or trigger).
util::Result<bool> in_schema(Connection& conn, const char* type, const std::string& name);

// The schema script's own statement that creates the table or index `name` (a table without the
// columns added to it since); empty when the script has none. For a tool that lays a file out as
// an earlier build did.
std::string script_statement(std::string_view name);

}  // namespace db
