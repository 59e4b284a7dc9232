#include "db/schema.hpp"

#include <algorithm>
#include <string>
#include <vector>

#include "db/kept_totals.hpp"
#include "db/statement.hpp"

namespace db {

namespace {

// Each table of the index as the first build made it, then the columns added to it since, in the
// order they came: a file an earlier build wrote gets at start-up those it lacks.
struct Table {
  std::string_view name;
  std::string_view columns;  // the first build's
  std::string_view added;    // "name TYPE, name TYPE"
};

constexpr Table kTables[] = {
    {"accounts", R"sql(
  id TEXT PRIMARY KEY,
  label TEXT NOT NULL,
  kind TEXT NOT NULL,
  host TEXT NOT NULL,
  port INTEGER NOT NULL,
  username TEXT NOT NULL,
  created_at INTEGER NOT NULL,
  last_scan INTEGER)sql",
     "quota_used INTEGER, quota_limit INTEGER"},
    {"folders", R"sql(
  account_id TEXT NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,
  name TEXT NOT NULL,
  uidvalidity INTEGER NOT NULL DEFAULT 0,
  special TEXT,
  scanned_at INTEGER,
  PRIMARY KEY (account_id, name))sql",
     "server_count INTEGER"},
    {"messages", R"sql(
  account_id TEXT NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,
  folder TEXT NOT NULL,
  uid INTEGER NOT NULL,
  subject TEXT,
  from_name TEXT,
  from_addr TEXT,
  date INTEGER,
  size INTEGER NOT NULL,
  att_count INTEGER NOT NULL DEFAULT 0,
  att_size INTEGER NOT NULL DEFAULT 0,
  seen INTEGER NOT NULL DEFAULT 0,
  PRIMARY KEY (account_id, folder, uid))sql",
     ""},
    // Added: the message columns the attachment search filters and sorts on, carried in each row,
    // and `listed`: 1 when the attachment's message row and account row exist (it is then listed),
    // 0 when not, NULL until the kept totals' triggers have looked (kept_totals.hpp).
    {"attachments", R"sql(
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  account_id TEXT NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,
  folder TEXT NOT NULL,
  uid INTEGER NOT NULL,
  part TEXT NOT NULL,
  filename TEXT NOT NULL,
  mime TEXT NOT NULL,
  size INTEGER NOT NULL,
  inline INTEGER NOT NULL DEFAULT 0,
  UNIQUE (account_id, folder, uid, part))sql",
     "msg_subject TEXT, msg_from_name TEXT, msg_from_addr TEXT, msg_date INTEGER, listed INTEGER"},
    {"trashed", R"sql(
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  account_id TEXT NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,
  message_id TEXT NOT NULL,
  size INTEGER NOT NULL,
  backup_path TEXT NOT NULL,
  subject TEXT,
  ts INTEGER NOT NULL,
  state TEXT NOT NULL DEFAULT 'pending')sql",
     "sha256 TEXT, trash_uid INTEGER, trash_uidvalidity INTEGER, trash_folder TEXT"},
    {"rules", R"sql(
  id TEXT PRIMARY KEY,
  name TEXT NOT NULL,
  account_id TEXT NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,
  kind TEXT NOT NULL,
  params TEXT NOT NULL,
  schedule TEXT NOT NULL,
  auto INTEGER NOT NULL DEFAULT 0,
  enabled INTEGER NOT NULL DEFAULT 1,
  last_run INTEGER,
  last_result TEXT,
  next_run INTEGER NOT NULL)sql",
     ""},
    {"settings", "key TEXT PRIMARY KEY, value TEXT NOT NULL", ""},
    {"ops_log", R"sql(
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  ts INTEGER NOT NULL,
  account_id TEXT,
  action TEXT NOT NULL,
  ok INTEGER NOT NULL,
  freed INTEGER NOT NULL DEFAULT 0,
  detail TEXT NOT NULL)sql",
     ""},
    {"replace_markers", R"sql(
  account_id TEXT NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,
  folder TEXT NOT NULL,
  uidvalidity INTEGER NOT NULL,
  uid INTEGER NOT NULL,
  marker TEXT NOT NULL,
  ts INTEGER NOT NULL,
  PRIMARY KEY (account_id, folder, uidvalidity, uid))sql",
     ""},
};

std::string create_statement(const Table& t) {
  return "CREATE TABLE IF NOT EXISTS " + std::string(t.name) + " (" + std::string(t.columns) + "\n)";
}

// The whole script, run as one batch.
std::string schema_script() {
  std::string script = "PRAGMA journal_mode = WAL;\nPRAGMA foreign_keys = ON;\n";
  for (const Table& t : kTables) script += create_statement(t) + ";\n";
  return script;
}

// The added columns `t` lacks, in their order.
util::Result<std::vector<std::string>> missing_columns(Connection& conn, const Table& t) {
  auto present = query<std::string>(
      conn, "SELECT name FROM pragma_table_info(?1)", [](RowReader& r) { return r.text(0); },
      std::string(t.name));
  if (!present) return util::fail(present.error());
  std::vector<std::string> missing;
  for (std::string_view rest = t.added; !rest.empty();) {
    const auto comma = rest.find(", ");
    const std::string_view column = rest.substr(0, comma);
    rest = comma == std::string_view::npos ? std::string_view{} : rest.substr(comma + 2);
    const std::string name(column.substr(0, column.find(' ')));
    if (std::find(present->begin(), present->end(), name) == present->end()) missing.emplace_back(column);
  }
  return missing;
}

// Every column a table lacks, added in one transaction. A column already there is the only one
// left out; any other failure fails the start.
util::Result<void> add_missing_columns(Connection& conn) {
  std::string sql;
  for (const Table& t : kTables) {
    auto missing = missing_columns(conn, t);
    if (!missing) return util::fail(missing.error());
    for (const auto& column : *missing)
      sql += "ALTER TABLE " + std::string(t.name) + " ADD COLUMN " + column + ";";
  }
  if (sql.empty()) return {};
  if (auto r = conn.exec("BEGIN IMMEDIATE"); !r) return r;
  auto r = conn.exec(sql);
  if (r) r = conn.exec("COMMIT");
  if (!r) (void)conn.exec("ROLLBACK");
  return r;
}

// Indexes earlier builds added for the dashboard, the folder list and the sorted attachment pages.
// Those reads now come from kept totals and from passes over the attachment rows, while every batch
// the scan writes had to update each of them: they are dropped from older files.
constexpr const char* kRetiredIndexes[] = {
    "DROP INDEX IF EXISTS messages_sender;",         "DROP INDEX IF EXISTS messages_year;",
    "DROP INDEX IF EXISTS messages_account_year;",   "DROP INDEX IF EXISTS messages_sender_att;",
    "DROP INDEX IF EXISTS messages_account_sender;", "DROP INDEX IF EXISTS messages_folder;",
    "DROP INDEX IF EXISTS messages_account_folder;", "DROP INDEX IF EXISTS attachments_folder;",
    "DROP INDEX IF EXISTS attachments_mime;",
};

// Deleted rows are not overwritten (Debian's SQLite overwrites them by default, so every writer
// says so). The index holds no secret (the keyring does); what a removed account leaves in free
// pages (subjects, senders, attachment names) sits in the same private data folder as the metadata
// of every other account, until SQLite reuses the pages. Overwriting made removing an account of a
// million messages 2.5 times slower (107 s against 43 s) and its longest step 0.7 s instead of
// 0.13 s, since dropping an index then writes every freed page; FAST overwrites only within pages
// it writes anyway and leaves the freed pages, where nearly all of a removed account lies, as
// they are.
constexpr const char* kSecureDelete = "PRAGMA secure_delete = OFF";

// The script's two indexes. On a file whose rows are there without them (a first scan's load cut
// short, which drops them), building them here would keep the window waiting for seconds: the
// upkeep after start-up builds them off its thread (index_upkeep.hpp), with the load's others.
constexpr struct {
  const char* table;
  const char* create;
} kScriptIndexes[] = {
    {"messages", "CREATE INDEX IF NOT EXISTS messages_date ON messages(account_id, date)"},
    {"attachments", "CREATE INDEX IF NOT EXISTS attachments_size ON attachments(size DESC)"},
};

util::Result<void> create_script_indexes(Connection& conn) {
  for (const auto& index : kScriptIndexes) {
    auto rows = kept_number(conn, std::string("SELECT EXISTS (SELECT 1 FROM ") + index.table + ")");
    if (!rows) return util::fail(rows.error());
    if (*rows && **rows) continue;
    if (auto r = conn.exec(index.create); !r) return r;
  }
  return {};
}

}  // namespace

util::Result<void> apply_writer_settings(Connection& conn) {
  // With the write-ahead journal a commit need not wait for the disk: the file stays consistent
  // and a power cut can only drop the last commits, which the next scan fetches again.
  // Connection settings for a large index; none of them changes what a statement returns.
  // The large reads run on the readers, which read the memory-mapped file; a writer reads through
  // its own page cache of 4 MB and maps nothing, so that its memory stays the same whatever the
  // size of the index (a map and a larger cache filled with the index as it grew, and made batches
  // no faster; a larger cache is also walked whole at every commit). Temporary sort trees stay in
  // memory. A large sort (building an index) uses four threads: building one over 2,000,000
  // attachments took 1.7 s instead of 3.2 s.
  for (const char* sql : {"PRAGMA synchronous = NORMAL", "PRAGMA cache_size = -4096", "PRAGMA mmap_size = 0",
                          "PRAGMA temp_store = MEMORY", "PRAGMA threads = 4"})
    if (auto r = conn.exec(sql); !r) return r;
  if (auto r = conn.exec(kSecureDelete); !r) return r;
  // A commit that checkpoints copies the journal into the file with the index lock held: the
  // copy runs beside the writers instead.
  conn.checkpoint_aside();
  return {};
}

util::Result<bool> in_schema(Connection& conn, const char* type, const std::string& name) {
  // Kept prepared: a bulk load asks before each batch.
  auto st = Statement::kept(conn, "SELECT 1 FROM sqlite_schema WHERE type = ?1 AND name = ?2");
  if (!st) return util::fail(st.error());
  if (auto b = st->bind_all(type, name); !b) return util::fail(b.error());
  return st->step();
}

std::string script_statement(std::string_view name) {
  for (const Table& t : kTables)
    if (t.name == name) return create_statement(t);
  const std::string index = "EXISTS " + std::string(name) + " ON ";
  for (const auto& i : kScriptIndexes)
    if (std::string_view(i.create).find(index) != std::string_view::npos) return i.create;
  return {};
}

util::Result<void> apply_schema(Connection& conn) {
  if (auto r = conn.exec(schema_script()); !r) return r;
  if (auto r = create_script_indexes(conn); !r) return r;
  if (auto r = add_missing_columns(conn); !r) return r;
  if (auto r = apply_writer_settings(conn); !r) return r;
  for (const char* sql : kRetiredIndexes)
    if (auto r = conn.exec(sql); !r) return r;
  return apply_kept_totals(conn);
}

}  // namespace db
