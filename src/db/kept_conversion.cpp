#include "db/kept_conversion.hpp"

#include "db/kept_statements.hpp"
#include "db/kept_totals.hpp"
#include "db/schema.hpp"
#include "db/statement.hpp"
#include "db/transaction.hpp"

namespace db {

namespace {

// The message columns of the attachment rows of ids ?1 to ?2 already in the file.
constexpr const char* kLookUpRange = R"sql(
UPDATE attachments AS a SET (msg_subject, msg_from_name, msg_from_addr, msg_date) =
    (SELECT subject, from_name, from_addr, date FROM messages m
     WHERE m.account_id = a.account_id AND m.folder = a.folder AND m.uid = a.uid),
  listed = EXISTS (SELECT 1 FROM messages m
                   WHERE m.account_id = a.account_id AND m.folder = a.folder AND m.uid = a.uid)
           AND EXISTS (SELECT 1 FROM accounts WHERE id = a.account_id)
WHERE a.id BETWEEN ?1 AND ?2)sql";

// The messages of rowids ?1 to ?2 and the attachments of ids ?1 to ?2, added to the totals as the
// insert triggers add them one by one.
constexpr const char* kAddFolders =
    R"sql(INSERT INTO folder_totals (account_id, folder, messages, size, with_att, bad_size, no_year)
SELECT account_id, folder, COUNT(*), SUM(CAST(size AS INTEGER)), SUM(att_count > 0), SUM(typeof(size) <> 'integer'),
       SUM(date IS NOT NULL AND CAST(strftime('%Y', date, 'unixepoch') AS INTEGER) IS NULL)
FROM messages NOT INDEXED WHERE rowid BETWEEN ?1 AND ?2 GROUP BY account_id, folder
$FOLDER)sql";
constexpr const char* kAddYears =
    R"sql(INSERT INTO year_totals (account_id, year, messages, size, att_size, bad)
SELECT account_id, y, COUNT(*), SUM(CAST(size AS INTEGER)), SUM(CAST(att_size AS INTEGER)),
       SUM(typeof(size) <> 'integer' OR typeof(att_size) <> 'integer')
FROM (SELECT account_id, size, att_size, CAST(strftime('%Y', date, 'unixepoch') AS INTEGER) AS y
      FROM messages NOT INDEXED WHERE rowid BETWEEN ?1 AND ?2)
WHERE y IS NOT NULL GROUP BY account_id, y
$YEAR)sql";
// For a conversion: the senders straight into their totals, grouped (a step's changes would fill
// sender_changes faster than folding them pays).
constexpr const char* kAddSendersGrouped =
    R"sql(INSERT INTO sender_totals (account_id, addressed, from_addr, messages, att_size, bad)
SELECT account_id, from_addr IS NOT NULL, IFNULL(from_addr, ''), COUNT(*), SUM(CAST(att_size AS INTEGER)),
       SUM(typeof(att_size) <> 'integer')
FROM messages NOT INDEXED WHERE rowid BETWEEN ?1 AND ?2 AND att_count > 0 GROUP BY 1, 2, 3
$SENDER)sql";

constexpr const char* kAddDateEnds =
    R"sql(INSERT INTO date_ends (account_id, oldest, newest)
SELECT account_id, MIN(date), MAX(date) FROM messages NOT INDEXED
WHERE rowid BETWEEN ?1 AND ?2 AND date IS NOT NULL GROUP BY account_id
$DATES)sql";

constexpr const char* kAddAttachments =
    R"sql(INSERT INTO attachment_totals (account_id, folder, inline, kind, mime, listed, attachments, size, bad_size,
                               bad_name)
SELECT account_id, folder, inline, file_kind(filename, mime), mime, IFNULL(listed, 0), COUNT(*),
       SUM(CAST(size AS INTEGER)), SUM(typeof(size) <> 'integer'), SUM(typeof(filename) <> 'text' OR typeof(mime) <> 'text')
FROM attachments NOT INDEXED WHERE id BETWEEN ?1 AND ?2 GROUP BY 1, 2, 3, 4, 5, 6
$ATTACHMENT)sql";

// While a file is being converted it holds this table: its one row says up to which attachment id
// and message rowid the rows are already in the totals. It goes in the transaction that puts the
// triggers in place, so a file that lacks it is converted whole.
constexpr const char* kConversionTable =
    "CREATE TABLE kept_totals_conversion (attachments_done INTEGER NOT NULL, messages_done INTEGER NOT NULL);"
    "INSERT INTO kept_totals_conversion VALUES (-9223372036854775808, -9223372036854775808);";

// Writes that would change rows the conversion has counted, or has yet to count, wait for its end.
// Temporary triggers of the one connection the program writes through: the conversion writes
// through a connection of its own, and a restart (which converts again from where it stopped) has
// none of them.
constexpr const char* kGuardedWrites[][2] = {
    {"messages_insert", "INSERT ON main.messages"},
    {"messages_update", "UPDATE ON main.messages"},
    {"messages_delete", "DELETE ON main.messages"},
    {"attachments_insert", "INSERT ON main.attachments"},
    {"attachments_update", "UPDATE ON main.attachments"},
    {"attachments_delete", "DELETE ON main.attachments"},
    {"accounts_insert", "INSERT ON main.accounts"},
    {"accounts_delete", "DELETE ON main.accounts"},
    {"accounts_rekey", "UPDATE OF id ON main.accounts"},
};

}  // namespace

util::Result<void> guard_writes(Connection& conn) {
  std::string sql;
  for (const auto& [name, on] : kGuardedWrites)
    sql += std::string("CREATE TEMP TRIGGER IF NOT EXISTS converting_") + name + " BEFORE " + on +
           " BEGIN SELECT RAISE(ABORT, '" + kIndexConverting + "'); END;";
  return conn.exec(sql);
}

util::Result<void> start_conversion(Connection& conn) { return conn.exec(kConversionTable); }

util::Result<bool> conversion_pending(Connection& conn) {
  return in_schema(conn, "table", "kept_totals_conversion");
}

util::Result<void> refuse_while_converting(Connection& conn) {
  auto pending = conversion_pending(conn);
  if (!pending) return util::fail(pending.error());
  if (*pending) return util::fail(kIndexConverting, util::ErrorCode::IndexConverting);
  return {};
}

util::Result<ConversionStep> convert_step(Connection& conn, std::int64_t rows) {
  auto done = query<std::pair<std::int64_t, std::int64_t>>(
      conn, "SELECT attachments_done, messages_done FROM kept_totals_conversion", [](RowReader& r) {
        auto a = r.i64(0);
        return std::pair(a, r.i64(1));
      });
  if (!done) return util::fail(done.error());
  if (done->size() != 1) return util::fail("o índice tem uma conversão sem estado");
  auto [attachments_done, messages_done] = done->front();
  // The last rowid of the next `rows` rows of the table after `from`; none when none is left.
  auto range_end = [&](const char* table, std::int64_t from) {
    return kept_number(conn, std::string("SELECT MAX(rowid) FROM (SELECT rowid FROM ") + table +
                                 " WHERE rowid > " + std::to_string(from) + " ORDER BY rowid LIMIT " +
                                 std::to_string(rows) + ")");
  };
  auto tx = Transaction::begin(conn);
  if (!tx) return util::fail(tx.error());
  // The attachments first (their message columns, then their totals), then the messages' totals.
  auto last = range_end("attachments", attachments_done);
  if (!last) return util::fail(last.error());
  if (*last) {
    const std::int64_t first = attachments_done + 1;
    if (auto r = run_kept(conn, kLookUpRange, first, **last); !r) return util::fail(r.error());
    if (auto r = run_kept(conn, kAddAttachments, first, **last); !r) return util::fail(r.error());
    if (auto r = execute(conn, "UPDATE kept_totals_conversion SET attachments_done = ?1", **last); !r)
      return util::fail(r.error());
    if (auto r = tx->commit(); !r) return util::fail(r.error());
    return ConversionStep::more;
  }
  last = range_end("messages", messages_done);
  if (!last) return util::fail(last.error());
  if (*last) {
    const std::int64_t first = messages_done + 1;
    for (const char* sql : {kAddFolders, kAddYears, kAddSendersGrouped, kAddDateEnds})
      if (auto r = run_kept(conn, sql, first, **last); !r) return util::fail(r.error());
    if (auto r = execute(conn, "UPDATE kept_totals_conversion SET messages_done = ?1", **last); !r)
      return util::fail(r.error());
    if (auto r = tx->commit(); !r) return util::fail(r.error());
    return ConversionStep::more;
  }
  // Every row is counted: from here on the triggers keep the totals.
  if (auto r = conn.exec(kept_triggers() + "DROP TABLE kept_totals_conversion;"); !r)
    return util::fail(r.error());
  if (auto r = tx->commit(); !r) return util::fail(r.error());
  return ConversionStep::done;
}

util::Result<void> end_write_guard(Connection& conn) {
  std::string sql;
  for (const auto& [name, on] : kGuardedWrites)
    sql += std::string("DROP TRIGGER IF EXISTS temp.converting_") + name + ";";
  return conn.exec(sql);
}

}  // namespace db
