/*
 * Applies the schema to new, older and unusable index files, then checks which columns, indexes
 * and rows are in them afterwards. Most tests that reopen a file have two halves: a connection in
 * an inner scope prepares it and closes at the brace, then a second connection to the same path
 * plays the next start and runs apply_schema. The Relations tests instead work on the shared
 * fixture's ready connection and check what a delete or a replace does to rows in other tables.
 * Expected lists are compared whole, so a new column or index must be added here too, in its
 * place.
 */
#include "db/schema.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

#include "db/dashboard.hpp"
#include "db/message_batch.hpp"
#include "db/ops_log.hpp"
#include "db/order_indexes.hpp"
#include "db/statement.hpp"
#include "db/trash.hpp"
#include "index_fixture.hpp"
#include "temp_folder.hpp"

namespace db {
namespace {

// A temporary folder holding index.sqlite, removed at the end.
class IndexFile : public ::testing::Test {
 protected:
  // The connection is moved out of the result, so the caller owns it and the caller's scope
  // decides when the file is closed.
  Connection open() {
    auto c = Connection::open(path);
    EXPECT_TRUE(c) << c.error().text();
    return std::move(*c);
  }

  static std::vector<std::string> columns(Connection& c, const std::string& table) {
    auto cols = query<std::string>(
        c, "SELECT name FROM pragma_table_info(?1)", [](RowReader& r) { return r.text(0); }, table);
    EXPECT_TRUE(cols);
    return *cols;
  }

  // Has to stay declared before path: members are initialised in order of declaration, and path
  // asks the folder for its file name.
  testing::TempFolder folder;
  std::string path = folder.index();
};

TEST_F(IndexFile, NewFileGetsEveryTableAndColumnAndKeepsThemOnTheNextStart) {
  {
    Connection c = open();
    ASSERT_TRUE(apply_schema(c));
    // This row is written between the two starts, so the count of 1 at the end shows that the
    // second apply_schema did not recreate the table.
    ASSERT_TRUE(
        c.exec("INSERT INTO accounts (id,label,kind,host,port,username,created_at) "
               "VALUES ('a','A','imap','h',993,'u',1)"));
  }
  Connection c = open();
  ASSERT_TRUE(apply_schema(c)) << "a file that has every column gets none added";
  EXPECT_EQ(columns(c, "accounts"),
            (std::vector<std::string>{"id", "label", "kind", "host", "port", "username", "created_at",
                                      "last_scan", "quota_used", "quota_limit"}));
  EXPECT_EQ(columns(c, "folders"), (std::vector<std::string>{"account_id", "name", "uidvalidity", "special",
                                                             "scanned_at", "server_count"}));
  for (const char* t : {"messages", "attachments", "trashed", "rules", "settings", "ops_log"})
    EXPECT_FALSE(columns(c, t).empty()) << t;
  auto mode = query<std::string>(c, "PRAGMA journal_mode", [](RowReader& r) { return r.text(0); });
  EXPECT_EQ(mode->at(0), "wal");
  auto n = query<std::int64_t>(c, "SELECT COUNT(*) FROM accounts", [](RowReader& r) { return r.i64(0); });
  EXPECT_EQ(n->at(0), 1);
}

// The tables as the first build wrote them: each gains the columns added since, NULL in its rows.
TEST_F(IndexFile, OlderFileGainsTheAddedColumnsWithNull) {
  {
    // Only four of the tables exist in this file, and each is short of some columns: accounts
    // lacks two, folders one, attachments five and trashed four. The first two inserts name no
    // columns, so their values must match these older layouts in number and order.
    Connection c = open();
    ASSERT_TRUE(c.exec(
        "CREATE TABLE accounts (id TEXT PRIMARY KEY, label TEXT NOT NULL, kind TEXT NOT NULL, "
        "host TEXT NOT NULL, port INTEGER NOT NULL, username TEXT NOT NULL, "
        "created_at INTEGER NOT NULL, last_scan INTEGER);"
        "CREATE TABLE folders (account_id TEXT NOT NULL, name TEXT NOT NULL, "
        "uidvalidity INTEGER NOT NULL DEFAULT 0, special TEXT, scanned_at INTEGER, "
        "PRIMARY KEY (account_id, name));"
        "CREATE TABLE attachments (id INTEGER PRIMARY KEY AUTOINCREMENT, account_id TEXT NOT NULL, "
        "folder TEXT NOT NULL, uid INTEGER NOT NULL, part TEXT NOT NULL, filename TEXT NOT NULL, "
        "mime TEXT NOT NULL, size INTEGER NOT NULL, inline INTEGER NOT NULL DEFAULT 0, "
        "UNIQUE (account_id, folder, uid, part));"
        "CREATE TABLE trashed (id INTEGER PRIMARY KEY AUTOINCREMENT, account_id TEXT NOT NULL, "
        "message_id TEXT NOT NULL, size INTEGER NOT NULL, backup_path TEXT NOT NULL, subject TEXT, "
        "ts INTEGER NOT NULL, state TEXT NOT NULL DEFAULT 'pending');"
        "INSERT INTO accounts VALUES ('a','A','imap','h',993,'u',1,NULL);"
        "INSERT INTO folders VALUES ('a','INBOX',7,NULL,NULL);"
        "INSERT INTO trashed (account_id,message_id,size,backup_path,ts) VALUES ('a','m@x',5,'/b',1);"));
  }
  Connection c = open();
  ASSERT_TRUE(apply_schema(c));
  // SQLite appends an added column after the existing ones, so the five new names come last.
  EXPECT_EQ(columns(c, "attachments"),
            (std::vector<std::string>{"id", "account_id", "folder", "uid", "part", "filename", "mime", "size",
                                      "inline", "msg_subject", "msg_from_name", "msg_from_addr", "msg_date",
                                      "listed"}));
  EXPECT_EQ(
      columns(c, "trashed"),
      (std::vector<std::string>{"id", "account_id", "message_id", "size", "backup_path", "subject", "ts",
                                "state", "sha256", "trash_uid", "trash_uidvalidity", "trash_folder"}));
  // IS NULL yields 1 or 0, so the sum counts the empty columns: 2 means both quotas are NULL. A
  // lost row would fail as well, since at(0) would find nothing.
  auto row = query<int>(c, "SELECT (quota_used IS NULL) + (quota_limit IS NULL) FROM accounts",
                        [](RowReader& r) { return int(r.i64(0)); });
  EXPECT_EQ(row->at(0), 2);
  auto sc =
      query<int>(c, "SELECT server_count IS NULL FROM folders", [](RowReader& r) { return int(r.i64(0)); });
  EXPECT_EQ(sc->at(0), 1);
  auto tr = query<int>(
      c,
      "SELECT (sha256 IS NULL) + (trash_uid IS NULL) + (trash_uidvalidity IS NULL) + (trash_folder IS NULL) "
      "FROM trashed",
      [](RowReader& r) { return int(r.i64(0)); });
  EXPECT_EQ(tr->at(0), 4);
}

// A column that cannot be added (here the name is a view's) stops the start with SQLite's reason,
// and the file is left as it was: no other column went in.
TEST_F(IndexFile, AColumnThatCannotBeAddedFailsTheStart) {
  {
    Connection c = open();
    // The accounts table could take its two quota columns, so there is a change that must be
    // undone when the view refuses its own.
    ASSERT_TRUE(
        c.exec("CREATE TABLE accounts (id TEXT PRIMARY KEY, label TEXT NOT NULL, kind TEXT NOT NULL, "
               "host TEXT NOT NULL, port INTEGER NOT NULL, username TEXT NOT NULL, "
               "created_at INTEGER NOT NULL, last_scan INTEGER);"
               "CREATE VIEW trashed AS SELECT 1 AS id"));
  }
  Connection c = open();
  auto r = apply_schema(c);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(), "Cannot add a column to a view");
  // The table was made with 8 columns; 10 would mean that the quota columns stayed although the
  // start failed.
  EXPECT_EQ(columns(c, "accounts").size(), 8u) << "the accounts' columns went in with the failed one";
}

TEST(Schema, AFileThatIsNotADatabaseFailsWithTheDatabaseText) {
  testing::TempFolder folder;
  const std::string p = folder.index();
  {
    FILE* f = fopen(p.c_str(), "w");
    fputs("this is not a database, just some text that is long enough to be read as a header....", f);
    // Closing flushes the text to disk, so SQLite finds it when it reads the file.
    fclose(f);
  }
  auto c = Connection::open(p);
  // Opening succeeds because SQLite does not read the header until a statement needs the file. The
  // error therefore has to come out of apply_schema.
  ASSERT_TRUE(c);
  auto r = apply_schema(*c);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(), "file is not a database");
}

using Relations = testing::IndexTest;

// Account a gets a row in each table that is checked, so a count of 0 can only come from the
// cascade. SQLite enforces foreign keys per connection, so this also depends on conn having them
// switched on.
TEST_F(Relations, DeletingAnAccountCascadesButKeepsItsLogRows) {
  account("a");
  account("b");
  folder("a", "INBOX");
  message({.acc = "a"});
  attachment({.acc = "a"});
  ASSERT_TRUE(record_trashed(conn, "a", "m@x", 5, "/b.eml", std::nullopt));
  sql("INSERT INTO rules (id,name,account_id,kind,params,schedule,next_run) VALUES "
      "('r','n','a','archive','{}','daily',1)");
  ASSERT_TRUE(log_op(conn, std::string("a"), action::kScan, true, 0, "x"));
  // A row of the other account, to show that the delete reaches no further than account a.
  message({.acc = "b"});
  sql("DELETE FROM accounts WHERE id='a'");
  for (const char* t : {"folders", "messages", "attachments", "trashed", "rules"})
    EXPECT_EQ(count(std::string(t) + " WHERE account_id='a'"), 0) << t;
  EXPECT_EQ(count("messages WHERE account_id='b'"), 1);
  EXPECT_EQ(count("ops_log WHERE account_id='a'"), 1);
}

TEST_F(Relations, FolderAndMessageRowsAreTiedOnlyByValues) {
  account("a");
  folder("a", "INBOX");
  message({});
  attachment({});
  // No foreign key joins these tables, so code that removes a folder must delete its messages and
  // their attachments itself.
  sql("DELETE FROM folders");
  EXPECT_EQ(count("messages"), 1);
  sql("DELETE FROM messages");
  EXPECT_EQ(count("attachments"), 1);
}

TEST_F(Relations, ReplacedAttachmentGetsANewIdAndIdsAreNeverReused) {
  account("a");
  std::int64_t first = attachment({});
  // Repeats the key of the row made by the helper's defaults: account a, INBOX, uid 1, part 2.
  EXPECT_FALSE(execute(conn,
                       "INSERT INTO attachments (account_id,folder,uid,part,filename,mime,size) "
                       "VALUES ('a','INBOX',1,'2','g','x/y',1)"))
      << "same account, folder, uid and part violate the unique key";
  // OR REPLACE deletes the conflicting row and inserts another, so the count stays at 1 but the id
  // changes. An id held from before no longer finds the attachment.
  sql("INSERT OR REPLACE INTO attachments (account_id,folder,uid,part,filename,mime,size) "
      "VALUES ('a','INBOX',1,'2','g','x/y',1)");
  // Must be read straight after the insert and on the same connection, as a later insert would
  // overwrite it.
  std::int64_t second = sqlite3_last_insert_rowid(conn.raw());
  EXPECT_GT(second, first);
  EXPECT_EQ(count("attachments"), 1);
  sql("DELETE FROM attachments");
  // The table is empty here, and a plain rowid would start again at 1. AUTOINCREMENT remembers the
  // highest id ever given, so the new one is still above second.
  EXPECT_GT(attachment({}), second);

  ASSERT_TRUE(log_op(conn, std::nullopt, action::kScan, true, 0, ""));
  ASSERT_TRUE(log_op(conn, std::nullopt, action::kScan, true, 0, ""));
  // Removes the highest id. Without AUTOINCREMENT the next row would take 2 again; with it the row
  // gets 3.
  sql("DELETE FROM ops_log WHERE id=2");
  ASSERT_TRUE(log_op(conn, std::nullopt, action::kScan, true, 0, ""));
  EXPECT_EQ(count("ops_log WHERE id=3"), 1);
}

// Indexes an earlier build added slowed every batch of the scan and are no longer read: they go
// from an older file; the schema's own and those of the attachment list's orders stay.
TEST_F(IndexFile, IndexesOfEarlierBuildsAreDroppedAndTheSchemasOwnKept) {
  {
    // The tables must exist before the older indexes can be put on them.
    Connection c = open();
    ASSERT_TRUE(apply_schema(c));
    ASSERT_TRUE(
        c.exec("CREATE INDEX messages_year ON messages(date); CREATE INDEX attachments_mime ON "
               "attachments(mime); CREATE INDEX messages_sender ON messages(from_addr)"));
  }
  Connection c = open();
  ASSERT_TRUE(apply_schema(c));
  // Leaves out the indexes SQLite makes by itself for primary and unique keys.
  auto names = query<std::string>(
      c,
      "SELECT name FROM sqlite_master WHERE type='index' AND name NOT LIKE 'sqlite_autoindex%' ORDER BY name",
      [](RowReader& r) { return r.text(0); });
  ASSERT_TRUE(names);
  // The match must be on the exact name: attachments_mime goes while attachments_by_mime stays.
  EXPECT_EQ(*names,
            (std::vector<std::string>{"attachment_texts_unjoined", "attachments_by_account",
                                      "attachments_by_date", "attachments_by_filename",
                                      "attachments_by_folder", "attachments_by_mime", "attachments_by_sender",
                                      "attachments_by_subject", "attachments_size", "messages_date"}));
}

// A first scan's load cut short leaves rows without the order indexes it dropped: the next start
// does not build them on the window's thread, the upkeep does.
TEST_F(IndexFile, AStartAfterALoadCutShortLeavesTheOrderIndexesToTheUpkeep) {
  {
    Connection c = open();
    ASSERT_TRUE(apply_schema(c));
    // The rows make the difference: in the test above empty tables come out of apply_schema with
    // these indexes, while here one message and one attachment are enough for it to leave them
    // out.
    ASSERT_TRUE(
        c.exec("INSERT INTO accounts (id,label,kind,host,port,username,created_at) VALUES "
               "('a','A','imap','h',1,'u',1);"
               "INSERT INTO messages (account_id,folder,uid,size,date) VALUES ('a','INBOX',1,10,5);"
               "INSERT INTO attachments (account_id,folder,uid,part,filename,mime,size) VALUES "
               "('a','INBOX',1,'2','a.pdf','application/pdf',7)"));
    // Puts the file in the state of a load that stopped before its indexes were built again.
    ASSERT_TRUE(drop_order_indexes(c));
  }
  Connection c = open();
  ASSERT_TRUE(apply_schema(c));
  for (const char* index : {"messages_date", "attachments_size"})
    EXPECT_FALSE(*has_order_index(c, index)) << index;
  EXPECT_TRUE(*order_indexes_missing(c));
  // Takes the path, not c, and runs while c is still open. The last check then reads through c,
  // which must see the finished indexes.
  ASSERT_TRUE(build_order_indexes(path));
  EXPECT_FALSE(*order_indexes_missing(c));
}

}  // namespace
}  // namespace db
