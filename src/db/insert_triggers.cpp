#include "db/insert_triggers.hpp"

#include "db/kept_conversion.hpp"
#include "db/kept_totals.hpp"
#include "db/schema.hpp"

namespace db {

util::Result<void> drop_insert_triggers(Connection& conn) {
  return conn.exec(
      "DROP TRIGGER IF EXISTS messages_kept_insert; DROP TRIGGER IF EXISTS attachments_kept_insert; "
      "DROP TRIGGER IF EXISTS attachments_kept_look_up;");
}

util::Result<void> restore_kept_triggers(Connection& conn) {
  // During a conversion the triggers would count rows twice: its last step puts them in place.
  auto pending = conversion_pending(conn);
  if (!pending) return util::fail(pending.error());
  return *pending ? util::Result<void>{} : conn.exec(kept_triggers());
}

util::Result<bool> has_insert_triggers(Connection& conn) {
  return in_schema(conn, "trigger", "messages_kept_insert");
}

}  // namespace db
