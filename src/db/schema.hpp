#pragma once
// The index file's tables and the column additions that bring an older file up to date.
#include "db/connection.hpp"
#include "util/error.hpp"

namespace db {

// Runs the schema script as one batch, then each column addition (their failures, such as
// "duplicate column name" on every start after the first, are dropped).
util::Result<void> apply_schema(Connection& conn);

}  // namespace db
