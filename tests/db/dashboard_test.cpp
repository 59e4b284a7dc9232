/*
 * Checks the sums, year list and top lists of dashboard(), the folder list, and the small
 * functions that name a file's kind and build the account condition. Index tests write rows
 * through the fixture, ask for all accounts (std::nullopt) or for one id, and compare numbers or
 * whole JSON texts, which also fixes the key order. Message sizes, the attachment sums kept in
 * message rows and the sizes of attachment rows are separate inputs, given different values in the
 * totals test to show which one a figure comes from. Folder names come back raw; with_labels adds
 * the readable form.
 */
#include "db/dashboard.hpp"

#include <gtest/gtest.h>

#include "db/display_folders.hpp"
#include "db/file_kind.hpp"
#include "db/folder_list.hpp"
#include "db/ops_log.hpp"
#include "index_fixture.hpp"

namespace db {
namespace {

using DashboardTest = testing::IndexTest;

TEST_F(DashboardTest, EmptyIndexGivesZerosNullsAndEmptyLists) {
  ASSERT_TRUE(log_op(conn, std::nullopt, action::kTrashEmptied, true, 700, ""));
  // A failed operation frees nothing: its 5 stays out of freedTotal.
  ASSERT_TRUE(log_op(conn, std::nullopt, action::kTrashEmptied, false, 5, ""));
  auto d = dashboard(conn, std::nullopt);
  ASSERT_TRUE(d) << d.error().text();
  EXPECT_EQ(to_json(*d).dump(),
            R"({"accounts":0,"folders":0,"messages":0,"messagesSize":0,"attachments":0,"attachmentsSize":0,)"
            R"("messagesWithAtt":0,"oldest":null,"newest":null,"byYear":[],"topSenders":[],"topTypes":[],)"
            R"("topFolders":[],"freedTotal":700,"quotaUsed":null,"quotaLimit":null,"serverMessages":0})");
}

TEST_F(DashboardTest, TotalsYearsAndTopListsForAllAccountsAndForOne) {
  // Used and limit are summed over the same accounts, those with a limit above 0: a and d give 100
  // + 1 = 101 of 1000 + 10 = 1010, while the 50 of b and the 7 of c are left out.
  account("a", "A", 100, 1000);
  account("b", "B", 50, 0);  // a limit of 0 does not count
  account("c", "C", 7, std::nullopt);
  account("d", "D", 1, 10);
  // The last argument is the server's message count: 40 here and 2 for Caf&AOk- make the 42
  // expected below.
  folder("a", "INBOX", std::nullopt, 40);
  folder("b", "INBOX");
  folder("a", "Caf&AOk-", std::nullopt, 2);
  // 1704067200 is 2024-01-01T00:00:00Z: its first second belongs to 2024, the second before to 2023.
  message({.acc = "a",
           .uid = 1,
           .date = 1704067200,
           .size = 1000,
           .from_addr = "x@y",
           .att_count = 2,
           .att_size = 300});
  message({.acc = "a",
           .uid = 2,
           .date = 1704067199,
           .size = 10,
           .from_addr = "X@y",
           .att_count = 1,
           .att_size = 5});
  message({.acc = "a", .folder = "Caf&AOk-", .uid = 1, .size = 7, .att_count = 1, .att_size = 9});
  message({.acc = "b", .uid = 1, .date = 1000, .size = 500, .att_count = 1, .att_size = 1});
  message({.acc = "b", .uid = 2, .size = 1});
  // The messages claim 300, 5, 9 and 1 in att_size, but only two of them have attachment rows; the
  // count 3 and size 301 come from these rows. The extension PDF wins over text/plain, so this row
  // and b.pdf make one entry of 300.
  attachment(
      {.acc = "a", .uid = 1, .part = "2", .filename = "Relatório.PDF", .mime = "text/plain", .size = 200});
  attachment({.acc = "a", .uid = 1, .part = "3", .filename = "b.pdf", .size = 100});
  attachment({.acc = "b", .uid = 1, .filename = "scan", .mime = "image/JPEG", .size = 1});
  ASSERT_TRUE(log_op(conn, std::string("a"), action::kStripAttachments, true, 30, ""));
  ASSERT_TRUE(log_op(conn, std::string("b"), action::kStripAttachments, true, 4, ""));
  // Without an account the entry counts only in the sum over all: 30 + 4 + 2 = 36, but 4 for b
  // alone.
  ASSERT_TRUE(log_op(conn, std::nullopt, action::kDiskToTrash, true, 2, ""));

  auto all = dashboard(conn, std::nullopt);
  ASSERT_TRUE(all) << all.error().text();
  EXPECT_EQ(all->accounts, 4);
  EXPECT_EQ(all->folders, 3);
  EXPECT_EQ(all->messages, 5);
  EXPECT_EQ(all->messages_size, 1518);
  // The fifth message has no attachment. It is missing from the sender list too, where the entry
  // without an address counts 2 messages of 9 + 1 = 10.
  EXPECT_EQ(all->messages_with_att, 4);
  EXPECT_EQ(all->attachments, 3);
  EXPECT_EQ(all->attachments_size, 301);
  EXPECT_EQ(all->oldest, 1000);
  EXPECT_EQ(all->newest, 1704067200);
  // The two undated messages belong to no year, so the years add up to three of the five messages.
  EXPECT_EQ(
      to_json_list(all->by_year).dump(),
      R"([{"year":1970,"messages":1,"size":500,"attSize":1},{"year":2023,"messages":1,"size":10,"attSize":5},)"
      R"({"year":2024,"messages":1,"size":1000,"attSize":300}])");
  // Senders are told apart byte by byte; messages without an address make one entry.
  EXPECT_EQ(to_json_list(all->top_senders).dump(),
            R"j([{"name":"x@y","count":1,"size":300},{"name":"(sem remetente)","count":2,"size":10},)j"
            R"j({"name":"X@y","count":1,"size":5}])j");
  EXPECT_EQ(to_json_list(all->top_types).dump(),
            R"([{"name":"pdf","count":2,"size":300},{"name":"jpeg","count":1,"size":1}])");
  // The same folder name in two accounts is one entry.
  ASSERT_EQ(all->top_folders.size(), 2u);
  // Folders weigh whole messages, not attachments: 1000 + 10 + 500 + 1 = 1511.
  EXPECT_EQ(to_json(all->top_folders[0]).dump(), R"({"name":"INBOX","count":4,"size":1511})");
  EXPECT_EQ(all->top_folders[1].name, "Caf&AOk-") << "raw here; the command shows the display form";
  EXPECT_EQ(all->freed_total, 36);
  EXPECT_EQ(all->quota_used, 101);
  EXPECT_EQ(all->quota_limit, 1010);
  EXPECT_EQ(all->server_messages, 42);

  auto b = dashboard(conn, std::string("b"));
  ASSERT_TRUE(b);
  EXPECT_EQ(b->accounts, 1);
  EXPECT_EQ(b->messages, 2);
  EXPECT_EQ(b->freed_total, 4);
  EXPECT_FALSE(b->quota_used);
  EXPECT_FALSE(b->quota_limit);
  EXPECT_EQ(b->server_messages, 0) << "a folder never counted adds nothing";
  EXPECT_EQ(to_json_list(b->top_folders).dump(), R"([{"name":"INBOX","count":2,"size":501}])");

  auto none = dashboard(conn, std::string("no-such-account"));
  ASSERT_TRUE(none);
  EXPECT_EQ(none->accounts, 0);
  EXPECT_EQ(none->freed_total, 0);
  EXPECT_TRUE(none->top_types.empty());
}

TEST_F(DashboardTest, TopListsHoldEightLargest) {
  account("a");
  // Nine senders and nine extensions, each larger than the one before, so only s1 and e1, the
  // smallest, fall off the lists.
  for (int i = 1; i <= 9; ++i) {
    message({.uid = i, .from_addr = "s" + std::to_string(i), .att_count = 1, .att_size = i * 10});
    attachment({.uid = i, .filename = "f.e" + std::to_string(i), .size = i});
  }
  auto d = dashboard(conn, std::nullopt);
  ASSERT_TRUE(d);
  ASSERT_EQ(d->top_senders.size(), 8u);
  EXPECT_EQ(d->top_senders.front().name, "s9");
  EXPECT_EQ(d->top_senders.back().name, "s2");
  ASSERT_EQ(d->top_types.size(), 8u);
  EXPECT_EQ(d->top_types.front().name, "e9");
  EXPECT_EQ(d->top_types.back().name, "e2");
}

// Equal totals come by name, so two calls answer the same whatever the order rows were written in.
TEST_F(DashboardTest, TiesInTheTopListsComeByName) {
  account("a");
  account("b");
  // These names test byte order: an opening bracket comes before capitals, and capitals before
  // small letters. One of them equals the label shown for a missing sender.
  const char* names[] = {"zeta", "Beta", "alfa", "(sem remetente)", "beta"};
  for (int i = 0; i < 5; ++i) {
    const std::string acc = i % 2 ? "a" : "b";
    message({.acc = acc,
             .folder = names[i],
             .uid = 1,
             .size = 70,
             .from_addr = names[i],
             .att_count = 1,
             .att_size = 9});
    // x.Beta and x.beta fold into one kind of 4 + 4 = 8 and so lead the list; "(sem remetente)" is
    // not taken for an extension, and that row falls back to its MIME subtype, pdf.
    attachment(
        {.acc = acc, .folder = names[i], .uid = 1, .filename = std::string("x.") + names[i], .size = 4});
  }
  message({.uid = 2, .size = 1, .att_count = 1, .att_size = 9});  // no sender: named "(sem remetente)" too
  auto first = dashboard(conn, std::nullopt);
  ASSERT_TRUE(first) << first.error().text();
  // A sender really named "(sem remetente)" and the missing sender share a label but not a group:
  // two entries of count 1, not one of 2.
  EXPECT_EQ(
      to_json_list(first->top_senders).dump(),
      R"j([{"name":"(sem remetente)","count":1,"size":9},{"name":"(sem remetente)","count":1,"size":9},)j"
      R"j({"name":"Beta","count":1,"size":9},{"name":"alfa","count":1,"size":9},)j"
      R"j({"name":"beta","count":1,"size":9},{"name":"zeta","count":1,"size":9}])j");
  EXPECT_EQ(to_json_list(first->top_types).dump(),
            R"([{"name":"beta","count":2,"size":8},{"name":"alfa","count":1,"size":4},)"
            R"({"name":"pdf","count":1,"size":4},{"name":"zeta","count":1,"size":4}])");
  ASSERT_EQ(first->top_folders.size(), 6u);
  EXPECT_EQ(first->top_folders[0].name, "(sem remetente)");
  EXPECT_EQ(first->top_folders[5].name, "INBOX") << "the smallest last";
  auto second = dashboard(conn, std::nullopt);
  ASSERT_TRUE(second);
  EXPECT_EQ(to_json(*second), to_json(*first));
}

// A total the rows cannot add up to fails the dashboard with what is wrong, in the program's words.
TEST_F(DashboardTest, AnUnreadableTotalFailsWithWhatIsWrong) {
  struct Case {
    const char* change;
    const char* error;
  };
  // 253402300800 is the first second of the year 10000. X'41' is a blob, though its byte is the
  // letter A. The attachment rows here have no message and still fail the totals.
  for (const Case& c : {
           Case{"INSERT INTO attachments (account_id,folder,uid,part,filename,mime,size) VALUES "
                "('a','I',1,'1','f','x/y','big')",
                "o índice tem um tamanho que não é um número inteiro"},
           Case{"INSERT INTO messages (account_id,folder,uid,size,date) VALUES ('a','I',1,1,253402300800)",
                "o índice tem uma data de mensagem fora do calendário"},
           Case{"INSERT INTO attachments (account_id,folder,uid,part,filename,mime,size) VALUES "
                "('a','I',1,'1',X'41','x/y',1)",
                "o índice tem um nome ou tipo de anexo que não é texto"},
       }) {
    SCOPED_TRACE(c.change);
    SetUp();  // a fresh index
    account("a");
    sql(c.change);
    auto d = dashboard(conn, std::nullopt);
    ASSERT_FALSE(d);
    EXPECT_EQ(d.error().text(), c.error);
  }
}

TEST(FileKind, ExtensionOrMimeSubtype) {
  struct Case {
    const char* filename;
    const char* mime;
    const char* kind;
  };
  // The text after the last dot counts, in lower case: archive.tar.gz gives gz. When it is empty
  // (notes.) or like the ten characters of backup2024, the part of the MIME type after the slash
  // is used instead, and WEIRD, without a slash, is taken whole.
  for (const Case& c :
       {Case{"Relatório.PDF", "application/octet-stream", "pdf"},
        Case{"archive.tar.gz", "application/gzip", "gz"}, Case{".bashrc", "text/plain", "bashrc"},
        Case{"scan", "image/JPEG", "jpeg"}, Case{"notes.", "text/plain", "plain"},
        Case{"data.backup2024", "application/octet-stream", "octet-stream"}, Case{"file.ÉTÉ", "x/y", "été"},
        Case{"file.A\xC3", "x/y", "a\xC3"},  // not UTF-8: ASCII letters only
        Case{"noext", "WEIRD", "weird"}, Case{"noext", "text/", ""}}) {
    EXPECT_EQ(file_kind(c.filename, c.mime), c.kind) << c.filename << " " << c.mime;
  }
}

TEST(AccountFilter, SameStatementServesBothCases) {
  // Both forms name ?1, so the caller binds one parameter either way; bound as NULL for an unset
  // account, it makes the condition true for every row.
  EXPECT_EQ(account_filter(std::nullopt, "id"), "?1 IS NULL");
  EXPECT_EQ(account_filter(std::string("x"), "account_id"), "account_id = ?1");
}

using FolderList = testing::IndexTest;

TEST_F(FolderList, MergedByRawNameInByteOrderWithEmptyFolders) {
  account("a");
  account("b");
  for (const char* f : {"INBOX", "archive", "Archive", "&AOk-t&AOk-", "Vazia"}) folder("a", f);
  folder("b", "INBOX");
  message({.acc = "a", .uid = 1, .size = 10});
  message({.acc = "a", .uid = 2, .size = 5});
  message({.acc = "b", .uid = 1, .size = 100});
  message({.acc = "a", .folder = "&AOk-t&AOk-", .uid = 1, .size = 1});
  auto all = list_folders(conn, std::nullopt);
  ASSERT_TRUE(all) << all.error().text();
  with_labels(*all);
  // In bytes & is 0x26, A 0x41, I 0x49, V 0x56 and a 0x61, so Archive and archive are two folders,
  // far apart. INBOX joins both accounts: 10 + 5 + 100 = 115.
  EXPECT_EQ(to_json_list(*all).dump(), R"([{"name":"&AOk-t&AOk-","label":"été","count":1,"size":1},)"
                                       R"({"name":"Archive","label":"Archive","count":0,"size":0},)"
                                       R"({"name":"INBOX","label":"INBOX","count":3,"size":115},)"
                                       R"({"name":"Vazia","label":"Vazia","count":0,"size":0},)"
                                       R"({"name":"archive","label":"archive","count":0,"size":0}])");
  auto b = *list_folders(conn, std::string("b"));
  ASSERT_EQ(b.size(), 1u);
  EXPECT_EQ(b[0].count, 1);
  EXPECT_EQ(b[0].size, 100);
  EXPECT_TRUE(list_folders(conn, std::string("zzz"))->empty());
}

}  // namespace
}  // namespace db
