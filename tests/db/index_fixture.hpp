/*
 * Gives each test its own SQLite database in memory and helpers that write rows straight into its
 * tables through one connection, `conn`. SetUp opens it and applies the schema before the test
 * body runs. The rows do not pass through the code under test, so a test can build states such as
 * an attachment without its message. In the void helpers a failed insert ends the helper only, and
 * the test body runs on.
 */
#pragma once
// A fresh index in memory with the schema applied, and short ways to add rows.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "db/connection.hpp"
#include "db/readers.hpp"
#include "db/schema.hpp"
#include "db/statement.hpp"

namespace db::testing {

class IndexTest : public ::testing::Test {
 protected:
  // A fatal failure here makes GoogleTest skip the test body, so a test may take an open
  // connection with the schema in place for granted.
  void SetUp() override {
    auto c = Connection::open(":memory:");
    ASSERT_TRUE(c) << c.error().text();
    conn = std::move(*c);
    auto s = apply_schema(conn);
    ASSERT_TRUE(s) << s.error().text();
  }

  void sql(const std::string& text) {
    auto r = conn.exec(text);
    ASSERT_TRUE(r) << text << ": " << r.error().text();
  }

  // An empty label falls back to the id, so account("a") gets the label "a"; the quotas stay NULL
  // unless given.
  void account(const std::string& id, const std::string& label = "",
               std::optional<std::int64_t> quota_used = std::nullopt,
               std::optional<std::int64_t> quota_limit = std::nullopt) {
    auto r =
        execute(conn,
                "INSERT INTO accounts (id,label,kind,host,port,username,created_at,quota_used,quota_limit) "
                "VALUES (?1,?2,'imap','h',993,'u',1,?3,?4)",
                id, label.empty() ? id : label, quota_used, quota_limit);
    ASSERT_TRUE(r) << r.error().text();
  }

  void folder(const std::string& acc, const std::string& name,
              std::optional<std::string> special = std::nullopt,
              std::optional<std::int64_t> server_count = std::nullopt) {
    auto r = execute(conn, "INSERT INTO folders (account_id,name,special,server_count) VALUES (?1,?2,?3,?4)",
                     acc, name, special, server_count);
    ASSERT_TRUE(r) << r.error().text();
  }

  // Every member has a default, so a test names only the columns it is about.
  struct Msg {
    std::string acc = "a";
    std::string folder = "INBOX";
    std::int64_t uid = 1;
    std::optional<std::int64_t> date = std::nullopt;
    std::int64_t size = 100;
    std::optional<std::string> subject = std::nullopt;
    std::optional<std::string> from_addr = std::nullopt;
    std::optional<std::string> from_name = std::nullopt;
    std::int64_t att_count = 0;
    std::int64_t att_size = 0;
  };
  void message(const Msg& m) {
    auto r = execute(
        conn,
        "INSERT INTO messages (account_id,folder,uid,subject,from_name,from_addr,date,size,att_count,"
        "att_size) VALUES (?1,?2,?3,?4,?5,?6,?7,?8,?9,?10)",
        m.acc, m.folder, m.uid, m.subject, m.from_name, m.from_addr, m.date, m.size, m.att_count, m.att_size);
    ASSERT_TRUE(r) << r.error().text();
  }

  struct Att {
    std::string acc = "a";
    std::string folder = "INBOX";
    std::int64_t uid = 1;
    std::string part = "2";
    std::string filename = "f.pdf";
    std::string mime = "application/pdf";
    std::int64_t size = 10;
    bool is_inline = false;
  };
  // Returns the new attachment id.
  std::int64_t attachment(const Att& a) {
    auto r = execute(conn,
                     "INSERT INTO attachments (account_id,folder,uid,part,filename,mime,size,inline) "
                     "VALUES (?1,?2,?3,?4,?5,?6,?7,?8)",
                     a.acc, a.folder, a.uid, a.part, a.filename, a.mime, a.size, a.is_inline);
    // EXPECT and not ASSERT, because ASSERT returns without a value and cannot be used in a
    // function that returns one.
    EXPECT_TRUE(r) << r.error().text();
    // The row id belongs to the connection and changes with its next insert, so it is read at
    // once.
    return sqlite3_last_insert_rowid(conn.raw());
  }

  // The text lands after FROM as it stands, so it may carry a condition, as in "messages WHERE
  // folder='INBOX'".
  std::int64_t count(const std::string& table_and_where) {
    auto st = Statement::prepare(conn, "SELECT COUNT(*) FROM " + table_and_where);
    EXPECT_TRUE(st) << st.error().text();
    EXPECT_TRUE(*st->step());
    RowReader r(*st);
    return r.i64(0);
  }

  Connection conn;
  Readers readers;  // none: the large reads run in parts, in turn, on `conn`
};

}  // namespace db::testing
