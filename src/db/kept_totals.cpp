#include "db/kept_totals.hpp"

#include <map>
#include <string_view>

#include "db/kept_conversion.hpp"
#include "db/kept_statements.hpp"
#include "db/order_indexes.hpp"
#include "db/schema.hpp"
#include "db/search_texts.hpp"
#include "db/statement.hpp"

namespace db {

namespace {

// Totals the triggers keep in the same transaction as the rows they count. A `bad_*` column counts
// the rows whose value a sum cannot take (a size stored as text or a fraction, a name that is not
// text): a total is readable only while it is 0. Rows that fall to 0 stay until their account goes.
// The totals per sender are those of sender_totals plus the rows of sender_changes: a batch of 100
// messages has as many senders, and adding them to sender_totals wrote as many pages scattered
// over it; appended to sender_changes they fill one or two, and are folded in now and then.
constexpr const char* kTables = R"sql(
CREATE TABLE folder_totals (
  account_id TEXT NOT NULL,
  folder TEXT NOT NULL,
  messages INTEGER NOT NULL,
  size INTEGER NOT NULL,
  with_att INTEGER NOT NULL,
  bad_size INTEGER NOT NULL,
  no_year INTEGER NOT NULL,
  PRIMARY KEY (account_id, folder)
) WITHOUT ROWID;
CREATE TABLE year_totals (
  account_id TEXT NOT NULL,
  year INTEGER NOT NULL,
  messages INTEGER NOT NULL,
  size INTEGER NOT NULL,
  att_size INTEGER NOT NULL,
  bad INTEGER NOT NULL,
  PRIMARY KEY (account_id, year)
) WITHOUT ROWID;
CREATE TABLE sender_totals (
  account_id TEXT NOT NULL,
  addressed INTEGER NOT NULL,
  from_addr TEXT NOT NULL,
  messages INTEGER NOT NULL,
  att_size INTEGER NOT NULL,
  bad INTEGER NOT NULL,
  PRIMARY KEY (account_id, addressed, from_addr)
) WITHOUT ROWID;
CREATE TABLE sender_changes (
  account_id TEXT NOT NULL,
  addressed INTEGER NOT NULL,
  from_addr TEXT NOT NULL,
  messages INTEGER NOT NULL,
  att_size INTEGER NOT NULL,
  bad INTEGER NOT NULL
);
CREATE TABLE attachment_totals (
  account_id TEXT NOT NULL,
  folder TEXT NOT NULL,
  inline INTEGER NOT NULL,
  kind TEXT NOT NULL,
  mime TEXT NOT NULL,
  listed INTEGER NOT NULL,
  attachments INTEGER NOT NULL,
  size INTEGER NOT NULL,
  bad_size INTEGER NOT NULL,
  bad_name INTEGER NOT NULL,
  PRIMARY KEY (account_id, folder, inline, kind, mime, listed)
) WITHOUT ROWID;
)sql";

// The ends of each account's date range, SQLite's own MIN(date) and MAX(date) over its message rows
// (a row of NULLs, or none, when none is dated): the dashboard reads them whatever the indexes. The
// columns have no type, so each end stays as the date column holds it (an integer, a fraction, a
// text) and compares as it does there.
constexpr const char* kDateEndsTable = R"sql(
CREATE TABLE date_ends (
  account_id TEXT NOT NULL PRIMARY KEY,
  oldest,
  newest
) WITHOUT ROWID;
)sql";

// The year as the dashboard's own statement computes it; NULL outside SQLite's calendar.
constexpr std::string_view kYear = "CAST(strftime('%Y', $R.date, 'unixepoch') AS INTEGER)";

// One message row ($R, NEW or OLD) added to (or, with $S = -1, taken from) its totals.
constexpr std::string_view kMessageTotals = R"sql(
INSERT INTO folder_totals (account_id, folder, messages, size, with_att, bad_size, no_year)
VALUES ($R.account_id, $R.folder, $S, $S * CAST($R.size AS INTEGER), $S * ($R.att_count > 0),
        $S * (typeof($R.size) <> 'integer'), $S * ($R.date IS NOT NULL AND $Y IS NULL))
$FOLDER;
INSERT INTO year_totals (account_id, year, messages, size, att_size, bad)
SELECT $R.account_id, y, $S, $S * CAST($R.size AS INTEGER), $S * CAST($R.att_size AS INTEGER),
       $S * (typeof($R.size) <> 'integer' OR typeof($R.att_size) <> 'integer')
FROM (SELECT $Y AS y) WHERE y IS NOT NULL
$YEAR;
INSERT INTO sender_changes (account_id, addressed, from_addr, messages, att_size, bad)
SELECT $R.account_id, $R.from_addr IS NOT NULL, IFNULL($R.from_addr, ''), $S,
       $S * CAST($R.att_size AS INTEGER), $S * (typeof($R.att_size) <> 'integer')
WHERE $R.att_count > 0;
)sql";

// A dated message row (NEW) that comes may widen its account's date range.
constexpr std::string_view kDateArrives = R"sql(
INSERT INTO date_ends (account_id, oldest, newest)
SELECT NEW.account_id, NEW.date, NEW.date WHERE NEW.date IS NOT NULL
$DATES;
)sql";

// A message row (OLD) that leaves with one of its account's ends: that end is sought again (a seek
// along messages_date). $MOVED narrows it, for a row changed in place, to a date or account changed.
constexpr std::string_view kDateLeaves = R"sql(
UPDATE date_ends SET
  oldest = CASE WHEN oldest IS OLD.date THEN (SELECT MIN(date) FROM messages WHERE account_id = OLD.account_id)
           ELSE oldest END,
  newest = CASE WHEN newest IS OLD.date THEN (SELECT MAX(date) FROM messages WHERE account_id = OLD.account_id)
           ELSE newest END
WHERE account_id = OLD.account_id AND OLD.date IS NOT NULL AND (oldest IS OLD.date OR newest IS OLD.date)$MOVED;
)sql";

// A message row that comes: its attachments carry its columns and are listed if its account exists.
constexpr std::string_view kMessageArrives = R"sql(
UPDATE attachments SET msg_subject = NEW.subject, msg_from_name = NEW.from_name,
  msg_from_addr = NEW.from_addr, msg_date = NEW.date,
  listed = EXISTS (SELECT 1 FROM accounts WHERE id = NEW.account_id)
WHERE account_id = NEW.account_id AND folder = NEW.folder AND uid = NEW.uid;
)sql";

constexpr std::string_view kMessageLeaves = R"sql(
UPDATE attachments SET listed = 0
WHERE account_id = OLD.account_id AND folder = OLD.folder AND uid = OLD.uid AND listed;
)sql";

// An attachment row ($R) added to or taken from its totals.
constexpr std::string_view kAttachmentTotals = R"sql(
INSERT INTO attachment_totals (account_id, folder, inline, kind, mime, listed, attachments, size, bad_size,
                               bad_name)
VALUES ($R.account_id, $R.folder, $R.inline, file_kind($R.filename, $R.mime), $R.mime, IFNULL($R.listed, 0), $S,
        $S * CAST($R.size AS INTEGER), $S * (typeof($R.size) <> 'integer'),
        $S * (typeof($R.filename) <> 'text' OR typeof($R.mime) <> 'text'))
$ATTACHMENT;
)sql";

// An attachment written without its message's columns (the scan's own batches write them): they
// are looked up.
constexpr std::string_view kAttachmentLooksUp = R"sql(
UPDATE attachments SET (msg_subject, msg_from_name, msg_from_addr, msg_date) =
    (SELECT subject, from_name, from_addr, date FROM messages m
     WHERE m.account_id = NEW.account_id AND m.folder = NEW.folder AND m.uid = NEW.uid),
  listed = EXISTS (SELECT 1 FROM messages m
                   WHERE m.account_id = NEW.account_id AND m.folder = NEW.folder AND m.uid = NEW.uid)
           AND EXISTS (SELECT 1 FROM accounts WHERE id = NEW.account_id)
WHERE id = NEW.id;
)sql";

constexpr std::string_view kAccountArrives = R"sql(
UPDATE attachments SET listed = 1
WHERE account_id = NEW.id AND NOT listed AND EXISTS (SELECT 1 FROM messages m
  WHERE m.account_id = attachments.account_id AND m.folder = attachments.folder AND m.uid = attachments.uid);
)sql";

// Run after the cascade has removed the account's rows.
constexpr std::string_view kAccountLeaves = R"sql(
UPDATE attachments SET listed = 0 WHERE account_id = OLD.id AND listed;
DELETE FROM folder_totals WHERE account_id = OLD.id AND messages = 0;
DELETE FROM year_totals WHERE account_id = OLD.id AND messages = 0;
DELETE FROM sender_totals WHERE account_id = OLD.id AND messages = 0;
DELETE FROM attachment_totals WHERE account_id = OLD.id AND attachments = 0;
DELETE FROM date_ends WHERE account_id = OLD.id AND oldest IS NULL AND newest IS NULL;
)sql";

// The date range of a batch's messages (rowid ?1 on, all of account ?2) added to its account's.
constexpr const char* kAddBatchDateEnds =
    R"sql(INSERT INTO date_ends (account_id, oldest, newest)
SELECT ?2, lo, hi FROM (SELECT MIN(date) AS lo, MAX(date) AS hi FROM messages NOT INDEXED WHERE rowid >= ?1)
WHERE lo IS NOT NULL
$DATES)sql";

// The senders of the messages of rowids ?1 to ?2, appended to the changes as the insert trigger
// appends them.
constexpr const char* kAddSenders =
    R"sql(INSERT INTO sender_changes (account_id, addressed, from_addr, messages, att_size, bad)
SELECT account_id, from_addr IS NOT NULL, IFNULL(from_addr, ''), 1, CAST(att_size AS INTEGER),
       typeof(att_size) <> 'integer'
FROM messages NOT INDEXED WHERE rowid BETWEEN ?1 AND ?2 AND att_count > 0)sql";

// The attachment rows of the messages from rowid ?1 on carry their columns and are listed.
constexpr const char* kListAttachmentsOf = R"sql(UPDATE attachments SET msg_subject = m.subject,
  msg_from_name = m.from_name, msg_from_addr = m.from_addr, msg_date = m.date,
  listed = EXISTS (SELECT 1 FROM accounts WHERE id = m.account_id)
FROM (SELECT account_id, folder, uid, subject, from_name, from_addr, date FROM messages NOT INDEXED WHERE rowid BETWEEN ?1 AND ?2) AS m
WHERE attachments.account_id = m.account_id AND attachments.folder = m.folder AND attachments.uid = m.uid)sql";

// Each change added to its total as it stands, without grouping them first: sorting 20,000 changes
// cost more than adding them one by one to a table of that size (a fold took 60 ms instead of 85).
constexpr const char* kFoldSenders[] = {
    R"sql(INSERT INTO sender_totals (account_id, addressed, from_addr, messages, att_size, bad)
SELECT account_id, addressed, from_addr, messages, att_size, bad FROM sender_changes
WHERE true
$SENDER)sql",
    "DELETE FROM sender_changes",
    "DELETE FROM sender_totals WHERE messages = 0",
};

// Changes up to this many rows are left to the readers (a fold writes every page of sender_totals).
constexpr std::int64_t kSenderChanges = 20000;

// Folds sender_changes into sender_totals when it holds more than `above` rows.
util::Result<void> fold_sender_changes(Connection& conn, std::int64_t above) {
  auto rows = kept_number(conn, "SELECT MAX(rowid) FROM sender_changes");
  if (!rows) return util::fail(rows.error());
  if (!*rows || **rows <= above) return {};
  for (const char* sql : kFoldSenders) {
    auto fold = Statement::kept(conn, with_adds_once(sql));
    if (!fold) return util::fail(fold.error());
    if (auto run = fold->run(); !run) return run;
  }
  return {};
}

// A template for the row `r` (NEW or OLD), counted `sign` times.
std::string for_row(std::string_view tpl, std::string_view r, int sign = 1) {
  std::string s = with_adds(tpl);
  replace_all(s, "$Y", kYear);
  replace_all(s, "$R", r);
  replace_all(s, "$S", sign > 0 ? "1" : "-1");
  return s;
}

std::string trigger(std::string_view name, std::string_view when, std::string body) {
  return "CREATE TRIGGER IF NOT EXISTS " + std::string(name) + " " + std::string(when) + " BEGIN" + body +
         "END;\n";
}

util::Result<bool> has_kept_totals(Connection& conn) { return in_schema(conn, "table", "attachment_totals"); }

// The kept date range for a file whose kept totals came before it: filled from the rows in one
// transaction (a seek per account along messages_date, or during a conversion the rows it has
// counted, the rest left to its steps), the message and account triggers replaced by ones that keep
// it.
util::Result<void> add_date_ends(Connection& conn, bool converting) {
  auto present = in_schema(conn, "table", "date_ends");
  if (!present) return util::fail(present.error());
  if (*present) return {};
  constexpr const char* kFill =
      "INSERT INTO date_ends (account_id, oldest, newest) "
      "SELECT a, (SELECT MIN(date) FROM messages WHERE account_id = a), "
      "(SELECT MAX(date) FROM messages WHERE account_id = a) "
      "FROM (SELECT DISTINCT account_id AS a FROM folder_totals)";
  constexpr const char* kFillCounted =
      "INSERT INTO date_ends (account_id, oldest, newest) "
      "SELECT account_id, MIN(date), MAX(date) FROM messages "
      "WHERE rowid <= (SELECT messages_done FROM kept_totals_conversion) AND date IS NOT NULL "
      "GROUP BY account_id";
  constexpr const char* kOldTriggers =
      "DROP TRIGGER IF EXISTS messages_kept_insert; DROP TRIGGER IF EXISTS messages_kept_delete; "
      "DROP TRIGGER IF EXISTS messages_kept_update; DROP TRIGGER IF EXISTS accounts_kept_delete; "
      "DROP TRIGGER IF EXISTS accounts_kept_rekey;";
  if (auto r = conn.exec("BEGIN IMMEDIATE"); !r) return r;
  auto r = conn.exec(kDateEndsTable);
  if (r) r = conn.exec(converting ? kFillCounted : kFill);
  // During a conversion its last step puts the triggers in place; a bulk load's are put back whole
  // (messages_kept_insert is the one it removes).
  if (r && !converting) r = conn.exec(kOldTriggers + kept_triggers());
  if (r) r = conn.exec("COMMIT");
  if (!r) (void)conn.exec("ROLLBACK");
  return r;
}

}  // namespace

std::string kept_triggers() {
  const std::string add_message = for_row(kMessageTotals, "NEW"),
                    take_message = for_row(kMessageTotals, "OLD", -1);
  const std::string add_attachment = for_row(kAttachmentTotals, "NEW");
  const std::string take_attachment = for_row(kAttachmentTotals, "OLD", -1);
  const std::string look_up(kAttachmentLooksUp);
  std::string leaves(kAccountLeaves), arrives(kAccountArrives);
  const std::string date_arrives = with_adds(kDateArrives);
  std::string date_leaves(kDateLeaves), date_moves(kDateLeaves);
  replace_all(date_leaves, "$MOVED", "");
  replace_all(date_moves, "$MOVED",
              " AND (NEW.account_id IS NOT OLD.account_id OR NEW.date IS NOT OLD.date)");
  return trigger("messages_kept_insert", "AFTER INSERT ON messages",
                 add_message + std::string(kMessageArrives) + date_arrives) +
         trigger("messages_kept_delete", "AFTER DELETE ON messages",
                 take_message + std::string(kMessageLeaves) + date_leaves) +
         trigger("messages_kept_update", "AFTER UPDATE ON messages",
                 take_message + std::string(kMessageLeaves) + date_moves + add_message +
                     std::string(kMessageArrives) + date_arrives) +
         trigger("attachments_kept_look_up", "AFTER INSERT ON attachments WHEN NEW.listed IS NULL", look_up) +
         trigger("attachments_kept_insert", "AFTER INSERT ON attachments", add_attachment) +
         trigger("attachments_kept_delete", "AFTER DELETE ON attachments", take_attachment) +
         trigger("attachments_kept_update",
                 "AFTER UPDATE OF account_id, folder, filename, mime, size, inline, listed ON attachments",
                 take_attachment + add_attachment) +
         trigger("attachments_kept_rekey", "AFTER UPDATE OF account_id, folder, uid ON attachments",
                 look_up) +
         trigger("accounts_kept_insert", "AFTER INSERT ON accounts", arrives) +
         trigger("accounts_kept_delete", "AFTER DELETE ON accounts", leaves) +
         trigger("accounts_kept_rekey", "AFTER UPDATE OF id ON accounts", leaves + arrives);
}

util::Result<void> apply_kept_totals(Connection& conn) {
  auto present = has_kept_totals(conn);
  if (!present) return util::fail(present.error());
  if (*present) {
    auto pending = conversion_pending(conn);
    if (!pending) return util::fail(pending.error());
    if (auto r = add_date_ends(conn, *pending); !r) return r;
    // A conversion that a stop cut short goes on in the background (convert_step).
    if (*pending) return guard_writes(conn);
    // What a bulk load stopped short of restoring (the order indexes are built in the background).
    return conn.exec(kept_triggers());
  }
  // The tables come at once; the rows already in the file are counted into them in steps, off the
  // window's thread, unless there are none.
  if (auto r = conn.exec("BEGIN IMMEDIATE"); !r) return r;
  auto r = conn.exec(std::string(kTables) + kDateEndsTable);
  util::Result<std::optional<std::int64_t>> rows = std::optional<std::int64_t>{};
  if (r)
    rows = kept_number(conn,
                       "SELECT (SELECT MAX(rowid) FROM messages) IS NOT NULL OR "
                       "(SELECT MAX(id) FROM attachments) IS NOT NULL");
  if (!rows) r = util::fail(rows.error());
  const bool empty = r && !**rows;
  if (r) r = empty ? conn.exec(order_index_script() + kept_triggers()) : start_conversion(conn);
  if (r && empty) r = build_search_texts(conn);
  if (r) r = conn.exec("COMMIT");
  if (!r) {
    (void)conn.exec("ROLLBACK");
    return r;
  }
  return empty ? util::Result<void>{} : guard_writes(conn);
}

util::Result<void> fold_sender_changes(Connection& conn) { return fold_sender_changes(conn, kSenderChanges); }

util::Result<void> add_batch_to_totals(Connection& conn, const BatchTotals& b) {
  // The year of each of the batch's dated messages, as SQLite reckons it (NULL outside its
  // calendar), summed here per year: grouping a hundred rows in SQL cost a sort per batch.
  auto years =
      Statement::kept(conn,
                      "SELECT CAST(strftime('%Y', date, 'unixepoch') AS INTEGER), size, att_size FROM "
                      "messages NOT INDEXED WHERE rowid >= ?1 AND date IS NOT NULL");
  if (!years) return util::fail(years.error());
  if (auto r = years->bind(1, b.messages_from); !r) return r;
  struct YearSums {
    std::int64_t messages = 0, size = 0, att_size = 0;
  };
  std::map<std::int64_t, YearSums> by_year;
  std::int64_t no_year = 0;
  for (;;) {
    auto more = years->step();
    if (!more) return util::fail(more.error());
    if (!*more) break;
    RowReader r(*years);
    const auto year = r.opt_i64(0);
    const std::int64_t size = r.i64(1), att_size = r.i64(2);
    if (r.error()) return util::fail(*r.error());
    if (!year) {
      ++no_year;
      continue;
    }
    auto& y = by_year[*year];
    ++y.messages;
    y.size += size;
    y.att_size += att_size;
  }
  auto add_year = Statement::kept(
      conn, with_adds_once("INSERT INTO year_totals (account_id, year, messages, size, att_size, bad) "
                           "VALUES (?1, ?2, ?3, ?4, ?5, 0) $YEAR"));
  if (!add_year) return util::fail(add_year.error());
  for (const auto& [year, y] : by_year) {
    add_year->reset();
    if (auto a = add_year->bind_all(b.account, year, y.messages, y.size, y.att_size); !a) return a;
    if (auto a = add_year->run(); !a) return a;
  }
  auto folder =
      Statement::kept(conn, with_adds_once("INSERT INTO folder_totals (account_id, folder, messages, size, "
                                           "with_att, bad_size, no_year) VALUES (?1, ?2, ?3, ?4, ?5, 0, ?6) "
                                           "$FOLDER"));
  if (!folder) return util::fail(folder.error());
  if (auto a = folder->bind_all(b.account, b.folder, b.messages, b.size, b.with_att, no_year); !a) return a;
  if (auto a = folder->run(); !a) return a;
  if (auto a = run_kept(conn, kAddSenders, b.messages_from); !a) return a;
  if (auto a = run_kept(conn, kAddBatchDateEnds, b.messages_from, b.account); !a) return a;
  auto kind =
      Statement::kept(conn, with_adds_once("INSERT INTO attachment_totals (account_id, folder, inline, kind, "
                                           "mime, listed, attachments, size, bad_size, bad_name) "
                                           "VALUES (?1, ?2, ?3, ?4, ?5, 1, ?6, ?7, 0, 0) $ATTACHMENT"));
  if (!kind) return util::fail(kind.error());
  for (const auto& k : b.kinds) {
    kind->reset();
    if (auto a = kind->bind_all(b.account, b.folder, k.is_inline, k.kind, k.mime, k.count, k.size); !a)
      return a;
    if (auto a = kind->run(); !a) return a;
  }
  return {};
}

util::Result<void> list_attachments_of(Connection& conn, std::int64_t messages_from) {
  return run_kept(conn, kListAttachmentsOf, messages_from);
}

}  // namespace db
