#include "db/schema.hpp"

namespace db {

namespace {

constexpr const char* kSchema = R"sql(
PRAGMA journal_mode = WAL;
PRAGMA foreign_keys = ON;
CREATE TABLE IF NOT EXISTS accounts (
  id TEXT PRIMARY KEY,
  label TEXT NOT NULL,
  kind TEXT NOT NULL,
  host TEXT NOT NULL,
  port INTEGER NOT NULL,
  username TEXT NOT NULL,
  created_at INTEGER NOT NULL,
  last_scan INTEGER
);
CREATE TABLE IF NOT EXISTS folders (
  account_id TEXT NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,
  name TEXT NOT NULL,
  uidvalidity INTEGER NOT NULL DEFAULT 0,
  special TEXT,
  scanned_at INTEGER,
  PRIMARY KEY (account_id, name)
);
CREATE TABLE IF NOT EXISTS messages (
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
  PRIMARY KEY (account_id, folder, uid)
);
CREATE INDEX IF NOT EXISTS messages_date ON messages(account_id, date);
CREATE TABLE IF NOT EXISTS attachments (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  account_id TEXT NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,
  folder TEXT NOT NULL,
  uid INTEGER NOT NULL,
  part TEXT NOT NULL,
  filename TEXT NOT NULL,
  mime TEXT NOT NULL,
  size INTEGER NOT NULL,
  inline INTEGER NOT NULL DEFAULT 0,
  UNIQUE (account_id, folder, uid, part)
);
CREATE INDEX IF NOT EXISTS attachments_size ON attachments(size DESC);
CREATE TABLE IF NOT EXISTS trashed (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  account_id TEXT NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,
  message_id TEXT NOT NULL,
  size INTEGER NOT NULL,
  backup_path TEXT NOT NULL,
  subject TEXT,
  ts INTEGER NOT NULL,
  state TEXT NOT NULL DEFAULT 'pending'
);
CREATE TABLE IF NOT EXISTS rules (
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
  next_run INTEGER NOT NULL
);
CREATE TABLE IF NOT EXISTS settings (key TEXT PRIMARY KEY, value TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS ops_log (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  ts INTEGER NOT NULL,
  account_id TEXT,
  action TEXT NOT NULL,
  ok INTEGER NOT NULL,
  freed INTEGER NOT NULL DEFAULT 0,
  detail TEXT NOT NULL
);
)sql";

constexpr const char* kColumnAdditions[] = {
    "ALTER TABLE accounts ADD COLUMN quota_used INTEGER",
    "ALTER TABLE accounts ADD COLUMN quota_limit INTEGER",
    "ALTER TABLE folders ADD COLUMN server_count INTEGER",
};

// Indexes the aggregate queries and the sorted attachment pages need on a large mailbox, added to
// every file, old or new (building them on a large existing file takes a few seconds, once). Without
// them the dashboard's per-year, per-sender and per-folder totals and the folder list sort, recompute
// or look up every message row, and a page sorted by folder or type sorts every match to return 200.
// Their keys follow the order the scan writes in (account, folder, UID, date), so a batch touches
// few pages.
constexpr const char* kQueryIndexes[] = {
    "CREATE INDEX IF NOT EXISTS messages_year ON messages(CAST(strftime('%Y', date, 'unixepoch') AS "
    "INTEGER), account_id, date, size, att_size) WHERE date IS NOT NULL;",
    "CREATE INDEX IF NOT EXISTS messages_account_year ON messages(account_id, CAST(strftime('%Y', date, "
    "'unixepoch') AS INTEGER), date, size, att_size, att_count);",
    // The sender totals read every message with attachments: both indexes hold every column those
    // statements use (att_count too, or SQLite reads each table row), one in sender order for all
    // accounts, one per account. They replace messages_sender, which lacked att_count.
    "DROP INDEX IF EXISTS messages_sender;",
    "CREATE INDEX IF NOT EXISTS messages_sender_att ON messages(from_addr, account_id, att_size, att_count) "
    "WHERE att_count>0;",
    "CREATE INDEX IF NOT EXISTS messages_account_sender ON messages(account_id, from_addr, att_size, "
    "att_count) WHERE att_count>0;",
    "CREATE INDEX IF NOT EXISTS messages_folder ON messages(folder, account_id, uid, size);",
    "CREATE INDEX IF NOT EXISTS messages_account_folder ON messages(account_id, folder, uid, size);",
    "CREATE INDEX IF NOT EXISTS attachments_folder ON attachments(folder);",
    "CREATE INDEX IF NOT EXISTS attachments_mime ON attachments(mime);",
};

}  // namespace

util::Result<void> apply_schema(Connection& conn) {
  if (auto r = conn.exec(kSchema); !r) return r;
  for (const char* sql : kColumnAdditions) (void)conn.exec(sql);
  // With the write-ahead journal a commit need not wait for the disk: the file stays consistent
  // and a power cut can only drop the last commits, which the next scan fetches again.
  if (auto r = conn.exec("PRAGMA synchronous = NORMAL"); !r) return r;
  // Connection settings for a large index; none of them changes what a statement returns.
  // SQLite's default page cache is 2 MB: a million messages and their indexes are hundreds of MB, so
  // every dashboard and every batch of the scan would read most pages back from the OS again.
  // Memory-mapped reads skip that copy. Temporary sort trees stay in memory. A checkpoint every 1000
  // pages (the default) copies and syncs the journal into the file after every few batches of the scan;
  // 16384 pages (64 MB) lets a hot index page be copied once for many batches.
  for (const char* sql : {"PRAGMA cache_size = -262144", "PRAGMA mmap_size = 1073741824",
                          "PRAGMA temp_store = MEMORY", "PRAGMA wal_autocheckpoint = 16384"})
    if (auto r = conn.exec(sql); !r) return r;
  // They only speed queries up: a file that cannot take one (disk full while building it on a
  // large index) still opens and answers, more slowly.
  for (const char* sql : kQueryIndexes) (void)conn.exec(sql);
  return {};
}

}  // namespace db
