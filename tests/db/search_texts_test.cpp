// The search reads the joined texts of the attachments first and puts only the rows whose joined
// text matches to its own filter. Texts that LIKE reads in a way a joined text could hide (a NUL
// byte, a blob, a number, a broken UTF-8 byte) and patterns that a joined text would match across
// two columns must still answer as the statements do; the joined texts must follow every write.
#include "db/search_texts.hpp"

#include <gtest/gtest.h>

#include "db/account_removal.hpp"
#include "db/message_batch.hpp"
#include "db/messages.hpp"
#include "db/order_indexes.hpp"
#include "index_fixture.hpp"
#include "oracle.hpp"
#include "temp_folder.hpp"

namespace db {
namespace {

class SearchTexts : public testing::IndexTest {
 protected:
  void SetUp() override {
    IndexTest::SetUp();
    account("a");
    // Each message holds one attachment; the texts are set by SQL so that they can hold any value.
    const char* rows[][4] = {
        // filename, subject, from_addr, from_name
        {"CAST(X'61620063642E706466' AS TEXT)", "'Fatura'", "NULL", "NULL"},  // 'ab', NUL, 'cd.pdf'
        {"'relatório.pdf'", "'xfoo'", "'p@x.pt'", "'Pê'"},
        {"X'6661747572610078'", "NULL", "NULL", "NULL"},  // a blob: 'fatura', NUL, 'x'
        {"12345", "'a' || char(31) || 'b'", "NULL", "''"},
        {"'n.txt'", "NULL", "CAST(X'66617475726140780079' AS TEXT)", "NULL"},  // 'fatura@x', NUL, 'y'
        {"CAST(X'C3' AS TEXT)", "'Éclair'", "'e@x.pt'", "'E'"},                // a lone lead byte
        {"'plain.doc'", "'reunião'", "'fatura@y.pt'", "'Fatura Lda'"},
    };
    std::int64_t uid = 0;
    for (const auto& r : rows) {
      ++uid;
      sql("INSERT INTO messages (account_id,folder,uid,size,subject,from_addr,from_name) VALUES "
          "('a','INBOX'," +
          std::to_string(uid) + ",100," + r[1] + "," + r[2] + "," + r[3] + ")");
      sql("INSERT INTO attachments (account_id,folder,uid,part,filename,mime,size) VALUES ('a','INBOX'," +
          std::to_string(uid) + ",'2'," + r[0] + ",'x/y'," + std::to_string(10 * uid) + ")");
    }
  }

  // The totals and the ids of a page (a text that is not UTF-8 has no JSON form).
  static std::string listed(const util::Result<AttachmentPage>& p) {
    if (!p) return "error";
    std::string s = std::to_string(p->total) + " " + std::to_string(p->total_size) + ":";
    for (const auto& it : p->items) s += " " + std::to_string(it.id);
    return s;
  }

  void expect_same_searches(const std::string& when) {
    SCOPED_TRACE(when);
    const std::string searches[] = {
        "fatura",
        "CD",
        "pdf%xfoo",
        "pdf_",
        "pdf\x1fx",
        "234",
        "a\x1f"
        "b",
        "%",
        "_",
        "É",
        "x",
        "ê",
        // Runs of three characters or more: read through the trigram index.
        "ATURA",
        "fat_ra",
        "rel%rio.p",
        "ÉCLAIR",
        "éclair",
        "abcd.pdf",
        "cd.pdf",
        "\xEF\xBF\xBD\x1f\xC3\x89",
        "oo\"p",
        "fatura@x",
        "eunião",
    };
    for (const auto& s : searches)
      for (const char* sort : {"size", "filename"}) {
        AttachmentQuery q;
        q.search = s;
        q.include_inline = true;
        q.sort = sort;
        q.limit = 100;
        SCOPED_TRACE(s + " by " + sort);
        EXPECT_EQ(listed(query_attachments(conn, readers, q)), listed(testing::oracle_page(conn, q)));
      }
  }

  // The joined texts as kept, as bytes.
  std::vector<std::pair<std::int64_t, std::string>> kept() {
    auto rows = query<std::pair<std::int64_t, std::string>>(
        conn, "SELECT id, IFNULL(hex(texts), 'none') FROM attachment_texts ORDER BY id", [](RowReader& r) {
          auto id = r.i64(0);
          return std::pair(id, r.text(1));
        });
    EXPECT_TRUE(rows) << rows.error().text();
    return rows ? *rows : decltype(kept()){};
  }

  // The kept texts equal those built again from the attachment rows.
  void expect_kept_as_built(const std::string& when) {
    SCOPED_TRACE(when);
    auto before = kept();
    // FTS5's own check (rank 1: against the table it reads the texts from): its index holds
    // exactly the trigrams of the kept texts.
    EXPECT_TRUE(conn.exec(
        "INSERT INTO attachment_trigrams (attachment_trigrams, rank) VALUES ('integrity-check', 1)"));
    ASSERT_TRUE(build_search_texts(conn));
    EXPECT_EQ(before, kept());
    EXPECT_EQ(count("attachment_texts"), count("attachments"));
  }
};

TEST_F(SearchTexts, AwkwardTextsAndPatternsAcrossColumnsAnswerAsTheStatements) {
  ASSERT_TRUE(*has_search_texts(conn));
  expect_same_searches("read through the joined texts");
  ASSERT_TRUE(drop_search_texts(conn));
  ASSERT_FALSE(*has_search_texts(conn));
  expect_same_searches("read from the attachment rows alone");
}

TEST(TrigramQuery, RunsOfThreeCharactersBetweenTheWildcards) {
  const std::pair<std::string, std::optional<std::string>> cases[] = {
      {"%fatura%", R"("fat" AND "ura")"},
      {"%relatório%", R"("rel" AND "ató" AND "rio")"},
      {"%abcd%", R"("abc" AND "bcd")"},
      {"%abcdefg%", R"("abc" AND "def" AND "efg")"},
      {"%ab%", std::nullopt},
      {"%a_b%cd_%", std::nullopt},
      {"%abc_def%", R"("abc" AND "def")"},
      {"%ééé%", R"("ééé")"},
      {"%a\"bc%", R"("a""b" AND """bc")"},
      {"%aaaa%", R"("aaa")"},
      {"%日本語です%", R"("日本語" AND "語です")"},
      {std::string("%ab\0cd%", 8), std::nullopt},
      {"%ab\xC3%", std::nullopt},
      {"%abcdefghijklmnopqrstuvwxyzabcdefghijklmnopq%",
       R"("abc" AND "def" AND "ghi" AND "jkl" AND "mno" AND "pqr" AND "stu" AND "vwx" AND "yza" AND "bcd" AND "efg" AND "hij")"},
  };
  for (const auto& [pattern, query] : cases) EXPECT_EQ(trigram_query(pattern), query) << pattern;
}

TEST_F(SearchTexts, FollowEveryWrite) {
  expect_kept_as_built("after plain inserts");
  // An attachment row before its message, whose columns come with it; a message changed in place.
  sql("INSERT INTO attachments (account_id,folder,uid,part,filename,mime,size) "
      "VALUES ('a','INBOX',50,'2','antes.pdf','x/y',1)");
  sql("INSERT INTO messages (account_id,folder,uid,size,subject) VALUES ('a','INBOX',50,1,'chegou')");
  sql("UPDATE messages SET subject='mudou', from_name=NULL WHERE uid IN (2, 7)");
  sql("UPDATE attachments SET filename='outro.zip' WHERE uid = 4");
  sql("UPDATE attachments SET uid=uid+100 WHERE uid = 5");
  expect_kept_as_built("after rows changed in place");
  // A batch that replaces rows (their attachment rows go and come with new ids) and one in bulk.
  MessageRow m;
  m.uid = 1;
  m.size = 1;
  m.subject = "trocada";
  m.attachments = {{"2", "nova.pdf", "application/pdf", 5, false}};
  ASSERT_TRUE(write_messages(conn, "a", "INBOX", {m}));
  expect_kept_as_built("after a batch that replaces rows");
  expect_same_searches("after the writes");
  {
    auto load = BulkLoad::begin(conn);
    ASSERT_TRUE(load);
    EXPECT_FALSE(*has_search_texts(conn));
    m.uid = 60;
    ASSERT_TRUE(load->write("a", "Grande", {m}));
    expect_same_searches("during a bulk load");
    ASSERT_TRUE(load->finish());
  }
  ASSERT_TRUE(create_order_indexes(conn));
  EXPECT_TRUE(*has_search_texts(conn));
  expect_kept_as_built("after a bulk load");
  ASSERT_TRUE(forget_messages(conn, "a", "INBOX", {1, 2}));
  sql("DELETE FROM attachments WHERE uid = 3");
  expect_kept_as_built("after deletes");
  sql("DELETE FROM accounts WHERE id = 'a'");
  EXPECT_EQ(count("attachment_texts"), 0);
}

// The rows already there are copied in steps while the program writes between them: rows
// inserted, changed (before and after their copy) and deleted are all as the rows are at the end,
// and the table is not read before.
TEST_F(SearchTexts, ACopyInStepsFollowsTheWritesBetweenItsSteps) {
  int step = 0;
  ASSERT_TRUE(build_search_texts(conn, 2, [&] {
    EXPECT_FALSE(*has_search_texts(conn));
    ++step;
    if (step == 1) {
      expect_same_searches("during the copy");
      sql("UPDATE messages SET subject='fatura depois' WHERE uid IN (1, 6)");  // copied, and not yet
      sql("DELETE FROM attachments WHERE uid = 7");                            // not yet copied
      sql("INSERT INTO attachments (account_id,folder,uid,part,filename,mime,size) "
          "VALUES ('a','INBOX',2,'9','nova-fatura.pdf','x/y',1)");
    }
    if (step == 2) sql("UPDATE attachments SET filename='tarde.pdf' WHERE uid = 2 AND part = '2'");
  }));
  EXPECT_GE(step, 3);
  EXPECT_TRUE(*has_search_texts(conn));
  expect_kept_as_built("after a copy in steps");
  expect_same_searches("after a copy in steps");
}

// Dropped a part at a time (as an account removal does): between two parts nothing reads the
// tables, a write goes through, and at the end nothing of them is left. Each part on a connection
// of its own, which opens the trigram index afresh.
TEST_F(SearchTexts, ADropInPartsLeavesNothingAndTheSearchAnswersThroughout) {
  testing::TempFolder folder;
  sql("VACUUM INTO '" + folder.index() + "'");
  conn = std::move(*Connection::open(folder.index()));
  int parts = 0;
  for (;;) {
    auto other = Connection::open(folder.index());
    ASSERT_TRUE(other);
    auto more = drop_search_texts_step(*other);
    ASSERT_TRUE(more) << more.error().text();
    if (!*more) break;
    ++parts;
    EXPECT_FALSE(*has_search_texts(conn));
    sql("UPDATE attachments SET filename='fatura-" + std::to_string(parts) + ".pdf' WHERE uid = 2");
    expect_same_searches("between two parts");
  }
  EXPECT_GE(parts, 5);
  EXPECT_EQ(*kept_number(conn,
                         "SELECT COUNT(*) FROM sqlite_schema WHERE name GLOB 'attachment_te*' OR name GLOB "
                         "'attachment_tr*'"),
            0);
  ASSERT_TRUE(create_order_indexes(conn));
  expect_kept_as_built("built again after the drop");
}

// A table left without its triggers (by a tool, or a build that removed them) is not read, and is
// made again with them.
TEST_F(SearchTexts, ATableWithoutItsTriggersIsNotReadAndIsBuiltAgain) {
  sql("DROP TRIGGER attachment_texts_update");
  EXPECT_FALSE(*has_search_texts(conn));
  EXPECT_TRUE(*order_indexes_missing(conn));
  sql("UPDATE attachments SET filename='fatura.pdf' WHERE uid = 2");
  expect_same_searches("without its triggers");
  ASSERT_TRUE(create_order_indexes(conn));
  EXPECT_TRUE(*has_search_texts(conn));
  expect_kept_as_built("built again");
  expect_same_searches("built again");
}

}  // namespace
}  // namespace db
