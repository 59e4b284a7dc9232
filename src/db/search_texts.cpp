#include "db/search_texts.hpp"

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "db/statement.hpp"
#include "util/utf8.hpp"

namespace db {

namespace {

// The joined texts of the attachment row $R. LIKE reads a text only up to its first NUL byte, and
// a NUL in the joined text would hide the columns after it: a row with a NUL in any of the four
// gets no joined text, and the search checks it in full. A missing subject or sender joins as an
// empty text (it matches nothing either way); numbers and blobs join as the text LIKE reads them.
constexpr std::string_view kJoined =
    "CASE WHEN instr($R.filename, char(0)) OR instr($R.msg_subject, char(0)) OR "
    "instr($R.msg_from_addr, char(0)) OR instr($R.msg_from_name, char(0)) THEN NULL "
    "ELSE $R.filename || char(31) || IFNULL($R.msg_subject, '') || char(31) || "
    "IFNULL($R.msg_from_addr, '') || char(31) || IFNULL($R.msg_from_name, '') END";

std::string joined(std::string_view row) {
  std::string s(kJoined);
  for (std::size_t at; (at = s.find("$R")) != std::string::npos;) s.replace(at, 2, row);
  return s;
}

// The triggers write the row as it stands once the statement has changed it (other triggers of
// the same insert fill its message columns), not as the insert gave it. The row it replaces is
// deleted first, so that the trigram index forgets its texts.
std::string refresh(std::string_view id) {
  const std::string at(id);
  return "DELETE FROM attachment_texts WHERE id = " + at +
         "; INSERT INTO attachment_texts (id, texts) SELECT a.id, " + joined("a") +
         " FROM attachments a WHERE a.id = " + at + ";";
}

// The triggers that keep the texts and their trigram index, as an SQL list of names.
constexpr const char* kTriggerNames =
    "('attachment_texts_insert', 'attachment_texts_update', 'attachment_texts_delete', "
    "'attachment_trigrams_insert', 'attachment_trigrams_update', 'attachment_trigrams_delete')";

// Triggers first: a trigger left behind by a table that is gone would fail every write.
constexpr const char* kDrops[] = {
    "DROP TRIGGER IF EXISTS attachment_texts_insert; DROP TRIGGER IF EXISTS attachment_texts_update; "
    "DROP TRIGGER IF EXISTS attachment_texts_delete; DROP TRIGGER IF EXISTS attachment_trigrams_insert; "
    "DROP TRIGGER IF EXISTS attachment_trigrams_update; DROP TRIGGER IF EXISTS attachment_trigrams_delete; "
    "DROP TABLE IF EXISTS attachment_texts_copy;",
    "DROP TABLE IF EXISTS attachment_trigrams;",
    "DROP TABLE IF EXISTS attachment_texts;",
};

std::string all_drops() {
  std::string sql;
  for (const char* d : kDrops) sql += d;
  return sql;
}

// The trigram index of the joined texts reads them from attachment_texts and holds only which rows
// hold each run of three characters (no positions: a search looks them up, then checks each row).
// It is told of every row of attachment_texts written or deleted, with the texts it was given (a
// row without texts too: it holds no trigram, but FTS5 counts the rows of the table it reads).
constexpr const char* kTrigrams =
    "CREATE VIRTUAL TABLE attachment_trigrams USING fts5(texts, content='attachment_texts', "
    "content_rowid='id', detail=none, columnsize=0, tokenize='trigram');"
    "CREATE INDEX attachment_texts_unjoined ON attachment_texts(id) WHERE texts IS NULL;"
    "CREATE TRIGGER attachment_trigrams_insert AFTER INSERT ON attachment_texts "
    "BEGIN INSERT INTO attachment_trigrams (rowid, texts) VALUES (NEW.id, NEW.texts); END;"
    "CREATE TRIGGER attachment_trigrams_delete AFTER DELETE ON attachment_texts "
    "BEGIN INSERT INTO attachment_trigrams (attachment_trigrams, rowid, texts) "
    "VALUES ('delete', OLD.id, OLD.texts); END;"
    "CREATE TRIGGER attachment_trigrams_update AFTER UPDATE ON attachment_texts BEGIN "
    "INSERT INTO attachment_trigrams (attachment_trigrams, rowid, texts) "
    "VALUES ('delete', OLD.id, OLD.texts); "
    "INSERT INTO attachment_trigrams (rowid, texts) VALUES (NEW.id, NEW.texts); END;";

// The table, empty, with its triggers: from here on they keep every row written. Until the rows
// already there are copied, the table of the copy's progress says how far it has come.
std::string table_and_triggers() {
  return "CREATE TABLE attachment_texts (id INTEGER PRIMARY KEY, texts TEXT);"
         "CREATE TABLE attachment_texts_copy (done INTEGER NOT NULL);"
         "INSERT INTO attachment_texts_copy VALUES (-9223372036854775808);" +
         std::string(kTrigrams) +
         "CREATE TRIGGER attachment_texts_insert AFTER INSERT ON attachments BEGIN " + refresh("NEW.id") +
         " END;"
         "CREATE TRIGGER attachment_texts_update AFTER UPDATE OF id, filename, msg_subject, msg_from_name, "
         "msg_from_addr ON attachments BEGIN DELETE FROM attachment_texts WHERE id = OLD.id; " +
         refresh("NEW.id") +
         " END;"
         "CREATE TRIGGER attachment_texts_delete AFTER DELETE ON attachments BEGIN "
         "DELETE FROM attachment_texts WHERE id = OLD.id; END;";
}

// Copies up to `rows` attachment rows after the last one copied; a row the triggers wrote since
// the copy began is as new or newer, and stays. Whether rows were left to copy.
util::Result<bool> copy_step(Connection& conn, std::int64_t rows) {
  auto done = kept_number(conn, "SELECT done FROM attachment_texts_copy");
  if (!done) return util::fail(done.error());
  if (!*done) return util::fail("o índice tem uma cópia dos textos da pesquisa sem estado");
  auto last = query<std::optional<std::int64_t>>(
      conn, "SELECT MAX(id) FROM (SELECT id FROM attachments WHERE id > ?1 ORDER BY id LIMIT ?2)",
      [](RowReader& r) { return r.opt_i64(0); }, **done, rows);
  if (!last) return util::fail(last.error());
  const std::optional<std::int64_t> end = last->at(0);
  if (!end) {
    if (auto r = conn.exec("DROP TABLE attachment_texts_copy"); !r) return util::fail(r.error());
    return false;
  }
  if (auto r = execute(conn,
                       "INSERT OR IGNORE INTO attachment_texts (id, texts) SELECT a.id, " + joined("a") +
                           " FROM attachments a WHERE a.id > ?1 AND a.id <= ?2",
                       **done, *end);
      !r)
    return util::fail(r.error());
  if (auto r = execute(conn, "UPDATE attachment_texts_copy SET done = ?1", *end); !r)
    return util::fail(r.error());
  return true;
}

// Runs `step` in a savepoint: a transaction of its own, or a part of the caller's.
template <class F>
auto in_savepoint(Connection& conn, F step) -> decltype(step()) {
  if (auto r = conn.exec("SAVEPOINT search_texts"); !r) return util::fail(r.error());
  auto r = step();
  if (!r) {
    (void)conn.exec("ROLLBACK TO search_texts");
    (void)conn.exec("RELEASE search_texts");
    return r;
  }
  if (auto c = conn.exec("RELEASE search_texts"); !c) return util::fail(c.error());
  return r;
}

}  // namespace

util::Result<bool> has_search_texts(Connection& conn) {
  auto n = kept_number(
      conn, std::string("SELECT (SELECT COUNT(*) FROM sqlite_schema WHERE type = 'table' AND name IN "
                        "('attachment_texts', 'attachment_trigrams') OR type = 'index' AND name = "
                        "'attachment_texts_unjoined' OR type = 'trigger' AND name IN ") +
                kTriggerNames +
                ") - 9 * (SELECT COUNT(*) FROM sqlite_schema WHERE type = 'table' AND name = "
                "'attachment_texts_copy')");
  if (!n) return util::fail(n.error());
  return *n && **n == 9;
}

// Each step's pages pass through the journal, which the checkpoint empties between two steps (the
// 2,000,000 rows of a million messages in one step made it 170 MB).
util::Result<void> build_search_texts(Connection& conn, std::int64_t rows_per_step,
                                      const std::function<void()>& between_steps) {
  auto begun = in_savepoint(conn, [&] { return conn.exec(all_drops() + table_and_triggers()); });
  if (!begun) return begun;
  for (;;) {
    auto more = in_savepoint(conn, [&] { return copy_step(conn, rows_per_step); });
    if (!more) return util::fail(more.error());
    if (!*more) return {};
    conn.let_checkpoint_catch_up();
    if (between_steps) between_steps();
  }
}

util::Result<void> drop_search_texts(Connection& conn) { return conn.exec(all_drops()); }

util::Result<bool> drop_search_texts_step(Connection& conn) {
  // The triggers first: from then on nothing reads or writes the tables, whose rows then go a few
  // hundred pages at a time (dropping a table of 2,000,000 rows held the index ~140 ms, and a part
  // of 100,000 rows ~100 ms).
  auto triggers = kept_number(
      conn, std::string("SELECT COUNT(*) FROM sqlite_schema WHERE type = 'trigger' AND name IN ") +
                kTriggerNames + " OR type = 'table' AND name = 'attachment_texts_copy'");
  if (!triggers) return util::fail(triggers.error());
  if (*triggers && **triggers) {
    if (auto r = conn.exec(kDrops[0]); !r) return util::fail(r.error());
    return true;
  }
  const struct {
    const char* table;
    const char* some_rows;
    const char* drop;
  } parts[] = {
      // The pages of its segments; the two records FTS5 reads to open the table (the averages,
      // rowid 1, and the structure, rowid 10) stay, or a connection could not open it to drop it.
      {"attachment_trigrams_data",
       "DELETE FROM attachment_trigrams_data WHERE id IN "
       "(SELECT id FROM attachment_trigrams_data WHERE id > 10 LIMIT 1000)",
       kDrops[1]},
      {"attachment_texts",
       "DELETE FROM attachment_texts WHERE id IN (SELECT id FROM attachment_texts LIMIT 20000)", kDrops[2]},
  };
  for (const auto& part : parts) {
    auto there = kept_number(
        conn, std::string("SELECT COUNT(*) FROM sqlite_schema WHERE name = '") + part.table + "'");
    if (!there) return util::fail(there.error());
    if (!*there || !**there) continue;
    if (auto r = conn.exec(part.some_rows); !r) return util::fail(r.error());
    if (sqlite3_changes64(conn.raw()) == 0)
      if (auto r = conn.exec(part.drop); !r) return util::fail(r.error());
    return true;
  }
  return false;
}

std::optional<std::string> trigram_query(std::string_view pattern) {
  if (!util::valid_utf8(pattern) || pattern.find('\0') != std::string_view::npos) return std::nullopt;
  std::vector<std::string> terms;
  std::vector<std::size_t> starts;  // of the characters of the run being read
  auto add = [&](std::size_t first, std::size_t end) {
    std::string term = "\"";
    for (char c : pattern.substr(first, end - first)) {
      if (c == '"') term += '"';  // doubled inside a quoted string
      term += c;
    }
    term += '"';
    if (std::find(terms.begin(), terms.end(), term) == terms.end()) terms.push_back(std::move(term));
  };
  // Runs of three side by side, and the run's last three: they hold every character of the run,
  // and pick out nearly the same rows as every trigram would, with fewer lists to read.
  auto add_run_end = [&](std::size_t end) {
    const std::size_t n = starts.size();
    auto end_of = [&](std::size_t i) { return i + 3 < n ? starts[i + 3] : end; };
    for (std::size_t i = 0; i + 3 <= n; i += 3) add(starts[i], end_of(i));
    if (n >= 3 && n % 3 != 0) add(starts[n - 3], end);
    starts.clear();
  };
  for (std::size_t at = 0; at < pattern.size();) {
    const auto unit = util::utf8_unit(pattern, at);
    if (pattern[at] == '%' || pattern[at] == '_')
      add_run_end(at);
    else
      starts.push_back(at);
    at += unit.size;
  }
  add_run_end(pattern.size());
  if (terms.empty()) return std::nullopt;
  if (terms.size() > kMostTrigrams) terms.resize(kMostTrigrams);
  std::string query;
  for (const auto& t : terms) query += (query.empty() ? "" : " AND ") + t;
  return query;
}

}  // namespace db
