#pragma once
// The kept totals' insert triggers, which a bulk load (message_batch.hpp) removes while it keeps
// the totals one statement per table, and puts back at its end.
#include "db/connection.hpp"
#include "util/error.hpp"

namespace db {

// Removes the triggers that keep the totals on an insert (apply_kept_totals puts them back).
util::Result<void> drop_insert_triggers(Connection& conn);
// Puts back the triggers drop_insert_triggers removed.
util::Result<void> restore_kept_triggers(Connection& conn);
// Whether the insert triggers are in place (no bulk load has them removed).
util::Result<bool> has_insert_triggers(Connection& conn);

}  // namespace db
