// The dashboard, the folder list and the attachment search read kept totals, the message columns
// copied into the attachment rows, indexes and parallel passes. On random and awkward data (NULLs,
// ties, letter case, accents, a year boundary at 00:00:00 UTC, rows without their message or
// account) and after every kind of write, their answers must equal the statements' own (oracle.hpp).
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <numeric>
#include <random>
#include <thread>

#include "db/account_removal.hpp"
#include "db/index_upkeep.hpp"
#include "db/kept_conversion.hpp"
#include "db/message_batch.hpp"
#include "db/readers.hpp"
#include "db/schema.hpp"
#include "db/search_texts.hpp"
#include "oracle.hpp"
#include "temp_folder.hpp"

namespace db {
namespace {

using testing::answer;

class Differential : public ::testing::Test {
 protected:
  void SetUp() override {
    folder = std::make_unique<testing::TempFolder>();
    path = folder->index();
    auto c = Connection::open(path);
    ASSERT_TRUE(c);
    conn = std::move(*c);
    ASSERT_TRUE(apply_schema(conn));
    auto r = Readers::open(path, 4);
    ASSERT_TRUE(r) << r.error().text();
    readers = std::move(*r);
  }
  void TearDown() override {
    readers = Readers();
    conn = Connection();
    folder.reset();
  }

  void sql(const std::string& s) { ASSERT_TRUE(conn.exec(s)) << s; }

  static constexpr const char* kFolders[] = {"INBOX", "Arquivo", "archive", "Caf&AOk-", "Trash"};

  // Three accounts whose labels sort apart from their ids, random messages and attachments with
  // many ties, and rows no listing may show.
  void fill(unsigned seed = 7, int messages = 400) {
    sql("INSERT INTO accounts (id,label,kind,host,port,username,created_at,quota_used,quota_limit) VALUES "
        "('a','Zé','imap','h',993,'u',1,5,10), ('b','ana','imap','h',993,'u',1,7,0), "
        "('c','Ana','imap','h',993,'u',1,NULL,NULL)");
    for (const char* acc : {"a", "b", "c"})
      for (const char* f : kFolders)
        ASSERT_TRUE(execute(conn, "INSERT INTO folders (account_id,name,server_count) VALUES (?1,?2,?3)", acc,
                            std::string(f), std::int64_t(3)));
    const char* subjects[] = {"Fatura", "fatura", "Éclair", "zebra", "Re: plano", "_x%"};
    const char* names[] = {"Relatório.PDF", "relatorio.pdf", "a.JPG", "A.jpg", "ÿ.zip", "notes.", "scan"};
    const char* mimes[] = {"application/pdf", "image/jpeg", "application/zip", "text/plain", "image/JPEG"};
    std::mt19937 rng(seed);
    auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
    sql("BEGIN");
    for (int i = 0; i < messages; ++i) {
      const std::string acc(1, "abc"[i % 3]);
      const std::string folder = kFolders[pick(5)];
      std::optional<std::int64_t> date;
      // Around 2024-01-01T00:00:00Z (1704067200), a few undated.
      if (pick(8)) date = 1704067200 + (pick(2) ? 1 : -1) * 3600LL * pick(24 * 400);
      std::optional<std::string> subject, from;
      if (pick(6)) subject = subjects[pick(6)];
      if (pick(6)) from = "p" + std::to_string(pick(12)) + (pick(2) ? "@X.pt" : "@x.pt");
      const int n = pick(4);
      std::int64_t att_size = 0;
      for (int k = 0; k < n; ++k) {
        const std::int64_t size = 1000 * pick(20);
        att_size += size;
        ASSERT_TRUE(execute(conn,
                            "INSERT INTO attachments (account_id,folder,uid,part,filename,mime,size,inline) "
                            "VALUES (?1,?2,?3,?4,?5,?6,?7,?8)",
                            acc, folder, std::int64_t(i + 1), std::to_string(k + 2),
                            std::string(names[pick(7)]), std::string(mimes[pick(5)]), size, pick(4) == 0));
      }
      // Half the messages come after their attachment rows.
      ASSERT_TRUE(execute(conn,
                          "INSERT INTO messages (account_id,folder,uid,subject,from_addr,from_name,date,size,"
                          "att_count,att_size) VALUES (?1,?2,?3,?4,?5,?6,?7,?8,?9,?10)",
                          acc, folder, std::int64_t(i + 1), subject, from, from, date,
                          std::int64_t(5000 + 7 * (i % 50)), std::int64_t(n), att_size));
    }
    sql("INSERT INTO attachments (account_id,folder,uid,part,filename,mime,size) "
        "VALUES ('a','INBOX',99999,'2','orphan.pdf','application/pdf',5)");
    sql("COMMIT");
    sql("PRAGMA foreign_keys=OFF");  // rows of an account that has no row
    sql("INSERT INTO messages (account_id,folder,uid,size,att_count,att_size) VALUES "
        "('gone','INBOX',1,10,1,5)");
    sql("INSERT INTO attachments (account_id,folder,uid,part,filename,mime,size) "
        "VALUES ('gone','INBOX',1,'2','x.pdf','application/pdf',5)");
    sql("PRAGMA foreign_keys=ON");
    sql("INSERT INTO ops_log (ts,account_id,action,ok,freed,detail) VALUES (1,'a','x',1,30,''), "
        "(1,NULL,'y',1,2,''), "
        "(1,'b','z',0,9,'')");
  }

  // Every listing the program answers equals the oracle's, for all accounts and for each; pages
  // under every filter, or (`full` false, after each write) under a few.
  void expect_same(const std::string& when, bool full = false) {
    SCOPED_TRACE(when);
    for (std::optional<std::string> acc :
         {std::optional<std::string>{}, std::optional<std::string>("a"), std::optional<std::string>("b"),
          std::optional<std::string>("gone")}) {
      SCOPED_TRACE(acc.value_or("all"));
      EXPECT_EQ(answer(dashboard(conn, acc)), answer(testing::oracle_dashboard(conn, acc)));
      EXPECT_EQ(answer(list_folders(conn, acc)), answer(testing::oracle_folders(conn, acc)));
    }
    expect_date_ends();
    expect_same_pages(full);
  }

  // The kept ends of each account's date range are SQLite's MIN(date) and MAX(date), in value and
  // type: a dashboard that fails on an awkward date does not show them.
  void expect_date_ends() {
    auto rows = [&](const char* sql) {
      auto r = query<std::string>(conn, sql, [](RowReader& r) { return r.text(0); });
      EXPECT_TRUE(r) << sql;
      return r ? *r : std::vector<std::string>{};
    };
    EXPECT_EQ(rows("SELECT account_id || ' ' || quote(oldest) || ' ' || quote(newest) FROM date_ends "
                   "WHERE oldest IS NOT NULL OR newest IS NOT NULL ORDER BY account_id"),
              rows("SELECT account_id || ' ' || quote(MIN(date)) || ' ' || quote(MAX(date)) FROM messages "
                   "GROUP BY account_id HAVING MIN(date) IS NOT NULL ORDER BY account_id"));
  }

  void expect_same_pages(bool full) {
    struct Filter {  // every member has a default: a case names only what it filters on
      std::optional<std::string> account = std::nullopt, search = std::nullopt, folder = std::nullopt;
      std::optional<std::int64_t> min_size = std::nullopt, before = std::nullopt;
      bool include_inline = true;
    };
    const Filter filters[] = {
        {},
        {.include_inline = false},
        {.account = "b", .include_inline = false},
        {.search = "  fatura "},
        {.search = "X.PT"},
        {.folder = "Caf&AOk-", .min_size = 9000},
        {.before = 1704067200},
    };
    const std::vector<std::pair<std::int64_t, std::int64_t>> pages =
        full ? std::vector<std::pair<std::int64_t, std::int64_t>>{{37, 50}, {0, 5000}, {3000, 10}}
             : std::vector<std::pair<std::int64_t, std::int64_t>>{{0, 5000}};
    for (const Filter& f : filters) {
      if (!full && (f.min_size || f.before || f.account)) continue;
      // After a write: one order of each way a page is read (the size index, another index, groups,
      // groups by account label).
      const std::vector<const char*> sorts =
          full ? std::vector<const char*>{"size", "email", "sender", "subject", "filename",
                                          "path", "date",  "type",   "?"}
               : std::vector<const char*>{"size", "subject", "type", "email"};
      for (const char* sort : sorts)
        for (bool desc : {false, true})
          for (auto [offset, limit] : pages) {
            AttachmentQuery q{f.account,        f.search, f.folder, f.min_size, f.before,
                              f.include_inline, sort,     desc,     offset,     limit};
            SCOPED_TRACE(std::string(sort) + (desc ? " desc" : " asc") + " offset " + std::to_string(offset));
            EXPECT_EQ(answer(query_attachments(conn, readers, q)), answer(testing::oracle_page(conn, q)));
          }
    }
  }

  // The same rows as an earlier build wrote them: no added columns, tables, triggers or indexes.
  void to_earlier_layout() {
    auto names = query<std::pair<std::string, std::string>>(
        conn,
        "SELECT type, name FROM sqlite_schema WHERE type IN ('trigger', 'index') AND name NOT LIKE 'sqlite%' "
        "AND name NOT IN ('messages_date', 'attachments_size')",
        [](RowReader& r) {
          auto type = r.text(0);
          return std::pair(type, r.text(1));
        });
    ASSERT_TRUE(names);
    for (const auto& [type, name] : *names) sql("DROP " + type + " " + name);
    for (const char* t : {"folder_totals", "year_totals", "sender_totals", "sender_changes",
                          "attachment_totals", "date_ends"})
      sql(std::string("DROP TABLE ") + t);
    for (const char* c : {"msg_subject", "msg_from_name", "msg_from_addr", "msg_date", "listed"})
      sql(std::string("ALTER TABLE attachments DROP COLUMN ") + c);
  }

  // Opens the file as the program opens it at start-up.
  void reopen() {
    readers = Readers();
    conn = Connection();
    auto c = Connection::open(path);
    ASSERT_TRUE(c);
    conn = std::move(*c);
    ASSERT_TRUE(apply_schema(conn));
    auto r = Readers::open(path, 4);
    ASSERT_TRUE(r);
    readers = std::move(*r);
  }

  // While the index is converted its totals are not read and its rows not written.
  void expect_refused(Connection& c) {
    auto d = dashboard(c, std::nullopt);
    ASSERT_FALSE(d);
    EXPECT_EQ(d.error().text(), kIndexConverting);
    EXPECT_EQ(d.error().code(), util::ErrorCode::IndexConverting);
    auto f = list_folders(c, std::nullopt);
    ASSERT_FALSE(f);
    EXPECT_EQ(f.error().text(), kIndexConverting);
    auto w = write_messages(c, "a", "INBOX", {row(777, "x", {})});
    ASSERT_FALSE(w);
    EXPECT_EQ(w.error().text(), kIndexConverting);
    std::vector<std::uint32_t> uids(300);
    std::iota(uids.begin(), uids.end(), 1U);
    auto forgotten = forget_messages(c, "a", "INBOX", uids);
    ASSERT_FALSE(forgotten);
    EXPECT_EQ(forgotten.error().text(), kIndexConverting);
    EXPECT_EQ(forgotten.error().code(), util::ErrorCode::IndexConverting);
  }

  MessageRow row(std::uint32_t uid, std::optional<std::string> subject, std::vector<AttachmentRow> atts) {
    MessageRow m;
    m.uid = uid;
    m.subject = std::move(subject);
    m.from_addr = "Batch@x.pt";
    m.date = 1704067200 - 1 + uid % 3;
    m.size = 7000 + uid;
    m.attachments = std::move(atts);
    return m;
  }

  std::unique_ptr<testing::TempFolder> folder;
  std::string path;
  Connection conn;
  Readers readers;
};

TEST_F(Differential, RandomAndAwkwardRowsAnswerAsTheStatements) {
  fill();
  ASSERT_NE(answer(dashboard(conn, std::nullopt)), "error") << "the fill is readable";
  expect_same("written by plain statements", true);
}

// Each kind of write keeps the totals and the copies as the rows are: the scan's batches (also
// replacing rows, and in a bulk load), forgetting messages, a folder reset when UIDVALIDITY changes,
// an account removed (step by step, and by its row alone), rows changed in place.
TEST_F(Differential, KeptTotalsFollowEveryWrite) {
  fill(11, 150);
  ASSERT_TRUE(write_messages(
      conn, "a", "Novos",
      {row(1, "Fatura nova", {{"2", "n.PDF", "application/pdf", 4000, false}}),
       row(2, std::nullopt, {{"2", "i.png", "image/png", 4000, true}, {"3", "z", "x/y", 1, false}})}));
  // A batch that replaces rows of the fill, and one whose rows replace each other.
  ASSERT_TRUE(
      write_messages(conn, "a", "INBOX", {row(1, "outra", {{"9", "r.txt", "text/plain", 3000, false}})}));
  ASSERT_TRUE(write_messages(conn, "b", "Novos",
                             {row(5, "um", {{"2", "u.txt", "text/plain", 1000, false}}),
                              row(5, "dois", {{"2", "d.txt", "text/plain", 2000, false}})}));
  expect_same("after the scan's batches");
  {
    auto load = BulkLoad::begin(conn);
    ASSERT_TRUE(load);
    ASSERT_TRUE(
        load->write("c", "Grande",
                    {row(1, "bulk", {{"2", "b.pdf", "application/pdf", 9000, false}}), row(2, "bulk", {})}));
    ASSERT_TRUE(
        load->write("c", "INBOX", {row(3, "troca", {{"2", "t.zip", "application/zip", 500, false}})}));
    ASSERT_TRUE(load->write("c", "Grande",
                            {row(7, "x", {}), row(7, "y", {{"2", "y.pdf", "application/pdf", 1, false}})}));
    // The attachment row that waited for its message (the fill's orphan at UID 99999) is listed with
    // the message's columns once the message comes.
    ASSERT_TRUE(load->write("a", "INBOX", {row(99990, "antes", {}), row(99999, "chega", {})}));
    // A start of the program meanwhile puts the insert triggers back: from then on they keep the
    // totals of the load's batches, which are not added a second time.
    {
      auto start = Connection::open(path);
      ASSERT_TRUE(start);
      ASSERT_TRUE(apply_schema(*start));
    }
    ASSERT_TRUE(
        load->write("c", "Grande", {row(20, "depois", {{"2", "d.pdf", "application/pdf", 5, false}})}));
    expect_same("during a bulk load");
    ASSERT_TRUE(load->finish());
  }
  expect_same("after a bulk load, its indexes not yet built");
  ASSERT_TRUE(build_order_indexes(path));
  expect_same("after a bulk load");
  ASSERT_TRUE(forget_messages(conn, "a", "INBOX", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
  ASSERT_TRUE(reset_folder(conn, "b", "Caf&AOk-"));
  expect_same("after forgetting messages and a folder reset");
  {
    // Moved to the Trash: most take their new UIDs there (one onto a row already at its place),
    // those with no place known under the Trash's UIDVALIDITY are forgotten.
    sql("UPDATE folders SET uidvalidity=5 WHERE account_id='a' AND name='Trash'");
    auto uids = query<std::uint32_t>(
        conn, "SELECT uid FROM messages WHERE account_id='a' AND folder='INBOX' ORDER BY uid",
        [](RowReader& r) { return r.u32(0); });
    ASSERT_TRUE(uids);
    ASSERT_GE(uids->size(), 4u);
    auto at_trash =
        query<std::uint32_t>(conn, "SELECT uid FROM messages WHERE account_id='a' AND folder='Trash' LIMIT 1",
                             [](RowReader& r) { return r.u32(0); });
    ASSERT_TRUE(at_trash && !at_trash->empty());
    std::vector<MovedUid> moved;
    for (std::size_t i = 0; i < uids->size(); ++i) {
      MovedUid m{(*uids)[i], MovedUid::Place{5, static_cast<std::uint32_t>(100000 + i)}};
      if (i == 0) m.to->uid = at_trash->front();
      if (i % 4 == 1) m.to->uidvalidity = 6;
      if (i % 4 == 2) m.to.reset();
      moved.push_back(m);
    }
    ASSERT_TRUE(carry_messages(conn, "a", "INBOX", "Trash", moved));
    EXPECT_EQ(
        *query<std::int64_t>(conn, "SELECT COUNT(*) FROM messages WHERE account_id='a' AND folder='INBOX'",
                             [](RowReader& r) { return r.i64(0); }),
        std::vector<std::int64_t>{0});
  }
  expect_same("after messages carried to another folder");
  sql("UPDATE messages SET subject='mudou', size=size+1, date=NULL WHERE uid % 5 = 0");
  sql("UPDATE attachments SET size=size+3, filename='novo.GZ' WHERE id % 7 = 0");
  sql("UPDATE attachments SET uid=uid+1 WHERE id % 11 = 0");
  sql("DELETE FROM messages WHERE uid % 13 = 0");  // their attachment rows stay, unlisted
  expect_same("after rows changed in place and messages deleted alone");
  {
    Locked locked;
    *locked.lock() = std::move(conn);
    auto removed = forget_account(
        locked, "a",
        [](Connection& c) { return execute(c, "DELETE FROM accounts WHERE id = ?1", std::string("a")); }, 7);
    conn = std::move(*locked.lock());
    ASSERT_TRUE(removed) << removed.error().text();
  }
  EXPECT_TRUE(*has_search_texts(conn));  // dropped for the removal of most rows, and built again
  sql("DELETE FROM accounts WHERE id='b'");
  expect_same("after two accounts are removed");
  sql("INSERT INTO accounts (id,label,kind,host,port,username,created_at) VALUES "
      "('gone','G','imap','h',1,'u',1)");
  expect_same("after an account row comes for rows that had none");
}

// Each write that moves an end of an account's date range, with the values SQLite orders by their
// storage class (NULL, integers and reals by value, then texts): the kept ends stay its MIN and MAX.
TEST_F(Differential, TheKeptDateRangeIsSqlitesMinAndMaxAfterEveryWrite) {
  sql("INSERT INTO accounts (id,label,kind,host,port,username,created_at) VALUES "
      "('a','A','imap','h',1,'u',1), ('b','B','imap','h',1,'u',1)");
  for (const char* acc : {"a", "b"})
    for (const char* f : {"INBOX", "Velhas"})
      ASSERT_TRUE(execute(conn, "INSERT INTO folders (account_id,name) VALUES (?1,?2)", std::string(acc),
                          std::string(f)));
  sql("INSERT INTO messages (account_id,folder,uid,size,date) VALUES ('a','INBOX',1,1,1000), "
      "('a','INBOX',2,1,2000), ('a','INBOX',3,1,NULL), ('b','INBOX',1,1,NULL)");
  auto message_at = [](std::uint32_t uid, std::optional<std::int64_t> date) {
    MessageRow m;
    m.uid = uid;
    m.date = date;
    m.size = 10;
    return m;
  };
  struct Step {
    const char* what;
    std::function<util::Result<void>()> write;
  };
  auto run = [&](std::string s) { return [this, s] { return conn.exec(s); }; };
  const Step steps[] = {
      {"an undated account",
       run("INSERT INTO messages (account_id,folder,uid,size) VALUES ('b','INBOX',2,1)")},
      {"a fraction below the oldest",
       run("INSERT INTO messages (account_id,folder,uid,size,date) VALUES ('a','INBOX',4,1,999.5)")},
      {"a text, above every number",
       run("INSERT INTO messages (account_id,folder,uid,size,date) VALUES ('a','INBOX',5,1,'ontem')")},
      {"a number written as text, stored as the number",
       run("INSERT INTO messages (account_id,folder,uid,size,date) VALUES ('b','INBOX',3,1,'1500')")},
      {"an integer and a real above 2^53", run("INSERT INTO messages (account_id,folder,uid,size,date) "
                                               "VALUES ('b','INBOX',4,1,9223372036854775807), "
                                               "('b','INBOX',5,1,9.3e18)")},
      {"the newest (a real) deleted", run("DELETE FROM messages WHERE account_id='b' AND uid=5")},
      {"the text end deleted", run("DELETE FROM messages WHERE account_id='a' AND uid=5")},
      {"the oldest moved up in place", run("UPDATE messages SET date=5000 WHERE account_id='a' AND uid=4")},
      {"an end moved to another account",
       run("UPDATE messages SET account_id='b', uid=40 WHERE account_id='a' AND uid=4")},
      {"an end replaced by a later date",
       run("INSERT OR REPLACE INTO messages (account_id,folder,uid,size,date) VALUES "
           "('a','INBOX',1,1,1800)")},
      {"a batch of the scan below and above",
       [&] {
         return write_messages(conn, "a", "Velhas",
                               {message_at(1, 10), message_at(2, 90000), message_at(3, {})});
       }},
      {"a bulk load's batch",
       [&]() -> util::Result<void> {
         auto load = BulkLoad::begin(conn);
         if (!load) return util::fail(load.error());
         if (auto r = load->write("b", "Velhas", {message_at(7, -5), message_at(8, {}), message_at(9, 7)});
             !r)
           return r;
         return load->finish();
       }},
      {"vanished UIDs that held both ends",
       [&] {
         return forget_messages(conn, "a", "Velhas", {1, 2});
       }},
      {"a UIDVALIDITY reset of the folder holding the ends",
       [&] { return reset_folder(conn, "b", "Velhas"); }},
      {"every dated message of an account deleted",
       run("DELETE FROM messages WHERE account_id='b' AND date IS NOT NULL")},
      {"an account removed", run("DELETE FROM accounts WHERE id='a'")},
  };
  for (const auto& step : steps) {
    auto r = step.write();
    ASSERT_TRUE(r) << step.what << ": " << r.error().text();
    SCOPED_TRACE(step.what);
    expect_date_ends();
    for (std::optional<std::string> acc : {std::optional<std::string>{}, std::optional<std::string>("b")})
      EXPECT_EQ(answer(dashboard(conn, acc)), answer(testing::oracle_dashboard(conn, acc)));
  }
  auto left = query<std::int64_t>(conn, "SELECT COUNT(*) FROM date_ends WHERE account_id='a'",
                                  [](RowReader& r) { return r.i64(0); });
  ASSERT_TRUE(left);
  EXPECT_EQ(left->at(0), 0) << "a removed account leaves no range";
}

// A file whose kept totals came before the kept date range gets it at the next start, filled from
// its rows, with triggers that keep it from then on.
TEST_F(Differential, AFileWithoutTheKeptDateRangeGetsItAtTheNextStart) {
  fill(19, 200);
  sql("DROP TABLE date_ends");
  // The earlier build's message triggers knew nothing of it.
  for (const char* t : {"insert", "delete", "update"})
    sql(std::string("DROP TRIGGER messages_kept_") + t + "; CREATE TRIGGER messages_kept_" + t + " AFTER " +
        t + " ON messages BEGIN SELECT 1; END");
  reopen();
  expect_same("after the start");
  ASSERT_TRUE(write_messages(conn, "a", "INBOX", {row(3, "depois", {})}));
  ASSERT_TRUE(forget_messages(conn, "b", "Arquivo", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
  sql("UPDATE messages SET date=1 WHERE uid % 9 = 0");
  expect_same("after writes that follow it");
}

// An index written by an earlier build opens at once; it is converted step by step on another
// thread, refusing reads and writes of its rows meanwhile, and then answers as the statements do.
TEST_F(Differential, AnIndexOfAnEarlierBuildIsConvertedOffTheCallingThread) {
  fill(13, 300);
  const std::string before = answer(testing::oracle_dashboard(conn, std::nullopt));
  to_earlier_layout();
  reopen();
  auto pending = upkeep_needed(conn);
  ASSERT_TRUE(pending && *pending);
  expect_refused(conn);

  auto index = std::make_shared<Locked>();
  *index->lock() = std::move(conn);
  std::promise<util::Result<void>> done;
  std::thread::id converter;
  int steps = 0;
  UpkeepOptions options;
  options.rows_per_step = 37;
  options.after_step = [&] {
    converter = std::this_thread::get_id();
    auto held = index->lock();
    if (++steps % 5 == 1)
      if (auto p = conversion_pending(*held); p && *p) expect_refused(*held);
  };
  finish_index_in_background(
      index, [&](util::Result<void> r) { done.set_value(std::move(r)); }, options);
  auto r = done.get_future().get();
  ASSERT_TRUE(r) << r.error().text();
  EXPECT_NE(converter, std::this_thread::get_id());
  EXPECT_GT(steps, 10);
  conn = std::move(*index->lock());
  EXPECT_EQ(answer(testing::oracle_dashboard(conn, std::nullopt)), before) << "no row changed";
  expect_same("after the conversion", true);
  // The triggers keep the totals from here on, and the writes are no longer refused.
  ASSERT_TRUE(
      write_messages(conn, "a", "INBOX", {row(1, "depois", {{"2", "d.pdf", "application/pdf", 77, false}})}));
  ASSERT_TRUE(forget_messages(conn, "b", "Arquivo", {4, 5, 6, 7, 8, 9}));
  expect_same("after writes that follow the conversion");
  auto still = upkeep_needed(conn);
  ASSERT_TRUE(still);
  EXPECT_FALSE(*still) << "the order indexes are built";
}

// A conversion killed half-way leaves an index that the next start converts on from there.
TEST_F(Differential, AConversionKilledHalfWayIsCompletedAtTheNextStart) {
  fill(17, 300);
  to_earlier_layout();
  readers = Readers();
  conn = Connection();
  const pid_t pid = fork();
  ASSERT_NE(pid, -1);
  if (pid == 0) {
    // The child converts as the program does and is killed after a few steps.
    auto c = Connection::open(path);
    if (!c || !apply_schema(*c)) _exit(3);
    Locked index;
    *index.lock() = std::move(*c);
    int steps = 0;
    UpkeepOptions options;
    options.rows_per_step = 29;
    options.after_step = [&] {
      if (++steps == 12) raise(SIGKILL);
    };
    (void)finish_index(index, options);
    _exit(4);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "the child ended before its kill";

  reopen();
  auto done_before = query<std::int64_t>(conn, "SELECT attachments_done FROM kept_totals_conversion",
                                         [](RowReader& r) { return r.i64(0); });
  ASSERT_TRUE(done_before) << "the killed conversion is still pending";
  EXPECT_GT(done_before->at(0), 0) << "its steps were kept";
  expect_refused(conn);
  Locked index;
  *index.lock() = std::move(conn);
  auto stats = finish_index(index);
  ASSERT_TRUE(stats) << stats.error().text();
  conn = std::move(*index.lock());
  expect_same("after the conversion is completed", true);
}

// Values the statements cannot sum or read fail the answers that read them, and only those.
TEST_F(Differential, UnreadableValuesFailWhereTheStatementsFail) {
  const char* cases[] = {
      "UPDATE messages SET size='big' WHERE uid=1",        "UPDATE messages SET size=1.5 WHERE uid=2",
      "UPDATE messages SET att_size='x' WHERE uid=3",      "UPDATE messages SET date='ontem' WHERE uid=4",
      "UPDATE messages SET date=253402300800 WHERE uid=5",  // year 10000: outside the calendar
      "UPDATE messages SET date=1.5 WHERE uid=6",          "UPDATE messages SET from_addr=X'00' WHERE uid=7",
      "UPDATE messages SET folder=X'41' WHERE uid=8",      "UPDATE attachments SET size='big' WHERE id=1",
      "UPDATE attachments SET filename=X'41' WHERE id=2",  "UPDATE attachments SET mime=5 WHERE id=3",
      "UPDATE messages SET att_count='y' WHERE uid=9",     "UPDATE attachments SET uid='u7' WHERE id=4",
      "UPDATE messages SET uid=3.5 WHERE uid=10",
  };
  for (const char* change : cases) {
    SCOPED_TRACE(change);
    TearDown();
    SetUp();
    fill(3, 60);
    sql(change);
    expect_same("");
  }
}

// SQLite orders an integer and a real by their exact values: the largest signed 64-bit integer
// comes before the real 2^63, which a comparison through doubles takes for equal.
TEST_F(Differential, AnIntegerAndARealAbove2To53SortAsSqliteSortsThem) {
  sql("INSERT INTO accounts (id,label,kind,host,port,username,created_at) VALUES "
      "('a','A','imap','h',1,'u',1)");
  sql("INSERT INTO messages (account_id,folder,uid,size,date) VALUES ('a','I',1,1,9.3e18), "
      "('a','I',2,1,9223372036854775807), ('a','I',3,1,9007199254740993), ('a','I',4,1,9007199254740992)");
  for (int uid = 1; uid <= 4; ++uid)
    ASSERT_TRUE(execute(conn,
                        "INSERT INTO attachments (account_id,folder,uid,part,filename,mime,size) "
                        "VALUES ('a','I',?1,'2','f','x/y',1)",
                        std::int64_t(uid)));
  for (bool desc : {false, true}) {
    AttachmentQuery q{
        std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, true, "date", desc, 0, 3};
    if (desc) q.offset = 1;  // the real date cannot be read as an item; the order still counts
    EXPECT_EQ(answer(query_attachments(conn, readers, q)), answer(testing::oracle_page(conn, q)));
    q.search = "f";  // through the passes
    EXPECT_EQ(answer(query_attachments(conn, readers, q)), answer(testing::oracle_page(conn, q)));
  }
}

// The parts of one answer come from one state of the index: a write that lands while they run
// (here after every part, from another connection) shows in none of them.
TEST_F(Differential, AWriteBetweenPassesShowsInNoPartOfTheAnswer) {
  fill(5, 200);
  std::mutex m;
  auto writer = Connection::open(path);
  ASSERT_TRUE(writer);
  int uid = 100000;
  readers.set_after_part([&] {
    std::lock_guard lock(m);
    ++uid;
    ASSERT_TRUE(execute(*writer,
                        "INSERT INTO messages (account_id,folder,uid,subject,size,att_count,att_size) "
                        "VALUES ('a','INBOX',?1,'fatura tardia',1,1,123456789)",
                        std::int64_t(uid)));
    ASSERT_TRUE(execute(*writer,
                        "INSERT INTO attachments (account_id,folder,uid,part,filename,mime,size) "
                        "VALUES ('a','INBOX',?1,'2','tarde.pdf','application/pdf',123456789)",
                        std::int64_t(uid)));
  });
  for (const char* sort : {"size", "filename"}) {
    AttachmentQuery q{std::nullopt,
                      std::string("fatura"),
                      std::nullopt,
                      std::nullopt,
                      std::nullopt,
                      true,
                      sort,
                      true,
                      0,
                      30};
    const std::string before = answer(testing::oracle_page(conn, q));
    EXPECT_EQ(answer(query_attachments(conn, readers, q)), before) << sort;
  }
  EXPECT_GT(uid, 100000) << "the hook ran";
}

// Where the index's own connection is inside a transaction its reads would see rows the readers
// do not: a program error, refused (and fatal in a debug build).
TEST_F(Differential, AReadInsideATransactionOfTheIndexIsRefused) {
  fill(5, 20);
  sql("BEGIN");
  sql("INSERT INTO messages (account_id,folder,uid,size) VALUES ('a','INBOX',5555,1)");
  AttachmentQuery q{
      std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, true, "size", true, 0, 5};
  EXPECT_DEBUG_DEATH(EXPECT_FALSE(query_attachments(conn, readers, q)), "inside a transaction");
  EXPECT_DEBUG_DEATH(EXPECT_FALSE(dashboard(conn, std::nullopt)), "inside a transaction");
  sql("ROLLBACK");
}

}  // namespace
}  // namespace db
