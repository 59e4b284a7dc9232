#pragma once
// The index file's tables and the column additions that bring an older file up to date.
#include <string>

#include "db/connection.hpp"
#include "util/error.hpp"

namespace db {

// Runs the schema script as one batch, then each column addition (their failures, such as
// "duplicate column name" on every start after the first, are dropped).
// An index written by an earlier build is left to be converted (index_upkeep.hpp).
util::Result<void> apply_schema(Connection& conn);

// The settings of a connection that writes to the index (the program's own, and those that
// convert it or build its indexes beside it).
util::Result<void> apply_writer_settings(Connection& conn);

// Whether the file's schema holds the object `name` of `type` (table, index or trigger).
util::Result<bool> in_schema(Connection& conn, const char* type, const std::string& name);

}  // namespace db
