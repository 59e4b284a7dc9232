// The dashboard, the folder list and the attachment search read the index in parallel parts on
// reader connections and merge them. Against a file with awkward values (ties, NULLs, letter case,
// accents, an attachment without its message or its account), the merged answers must equal what
// one statement over the whole index gives.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <random>

#include "db/attachment_search.hpp"
#include "db/dashboard.hpp"
#include "db/folder_list.hpp"
#include "db/messages.hpp"
#include "db/readers.hpp"
#include "db/schema.hpp"
#include "db/statement.hpp"

namespace db {
namespace {

namespace fs = std::filesystem;

// Unlike the in-memory fixture this one uses a file, because a ":memory:" database belongs to one
// connection and the readers open their own. SetUp fills the file through conn, then opens the
// readers on the same path; the tests compare what they merge with plain statements on conn.
class ParallelReads : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp overwrites the six X in place, so the template must be a writable string that ends
    // in them.
    std::string tmpl = (fs::temp_directory_path() / "molvara-par-XXXXXX").string();
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    dir = tmpl;
    const std::string path = dir + "/index.sqlite";
    auto c = Connection::open(path);
    ASSERT_TRUE(c);
    conn = std::move(*c);
    ASSERT_TRUE(apply_schema(conn));
    fill();
    // Opened after fill() has committed, since another connection sees committed rows only. Rows a
    // test adds later through sql() commit one statement at a time and reach the readers too.
    auto r = Readers::open(path, 4);
    ASSERT_TRUE(r) << r.error().text();
    readers = std::move(*r);
  }
  // conn and the readers are members, closed after this runs; on POSIX a removed file stays usable
  // through the descriptors still open.
  void TearDown() override { fs::remove_all(dir); }

  void sql(const std::string& s) { ASSERT_TRUE(conn.exec(s)) << s; }

  void fill() {
    sql("INSERT INTO accounts (id,label,kind,host,port,username,created_at) VALUES "
        "('a','Zé','imap','h',993,'u',1), ('b','ana','imap','h',993,'u',1), "
        "('c','Ana','imap','h',993,'u',1)");
    const char* folders[] = {"INBOX", "Arquivo", "archive", "Caf&AOk-", "Trash"};
    for (const char* acc : {"a", "b", "c"})
      for (const char* f : folders)
        ASSERT_TRUE(execute(conn, "INSERT INTO folders (account_id,name) VALUES (?1,?2)", acc, f));
    // Fatura and fatura are equal under NOCASE, so the id must settle their order; NOCASE folds
    // ASCII letters only, which leaves accented ones as they are.
    const char* subjects[] = {"Fatura", "fatura", "Éclair", "zebra", "Re: plano", "_x%"};
    const char* names[] = {"Relatório.PDF", "relatorio.pdf", "a.JPG", "A.jpg", "ÿ.zip", "notes."};
    const char* mimes[] = {"application/pdf", "image/jpeg", "application/zip", "text/plain"};
    // The fixed seed makes the same build produce the same rows on each run, so a failure can be
    // repeated.
    std::mt19937 rng(7);
    // Gives 0 to n - 1, so as a condition pick(8) is false about once in eight and leaves that
    // value NULL.
    auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
    ASSERT_TRUE(conn.exec("BEGIN"));
    for (int i = 0; i < 600; ++i) {
      const std::string acc = std::string(1, "abc"[i % 3]);
      const std::string folder = folders[pick(5)];
      const std::int64_t uid = i + 1;
      std::optional<std::int64_t> date;
      if (pick(8)) date = 946684800 + 86400LL * pick(9000);  // 2000 to 2024, a few left undated
      std::optional<std::string> subject, from;
      if (pick(6)) subject = subjects[pick(6)];
      if (pick(6)) from = "p" + std::to_string(pick(12)) + (pick(2) ? "@X.pt" : "@x.pt");
      const int n = pick(4);
      // The attachments go in before their message, because the message row carries their number
      // and summed size.
      std::int64_t att_size = 0;
      for (int k = 0; k < n; ++k) {
        const std::int64_t size = 1000 * pick(20);  // many ties
        att_size += size;
        ASSERT_TRUE(execute(conn,
                            "INSERT INTO attachments (account_id,folder,uid,part,filename,mime,size,inline) "
                            "VALUES (?1,?2,?3,?4,?5,?6,?7,?8)",
                            acc, folder, uid, std::to_string(k + 2), std::string(names[pick(6)]),
                            std::string(mimes[pick(4)]), size, pick(4) == 0));
      }
      // `from` fills both from_addr and from_name, so the two are NULL together.
      ASSERT_TRUE(execute(conn,
                          "INSERT INTO messages (account_id,folder,uid,subject,from_addr,from_name,date,size,"
                          "att_count,att_size) VALUES (?1,?2,?3,?4,?5,?6,?7,?8,?9,?10)",
                          acc, folder, uid, subject, from, from, date, 5000 + 7 * i, n, att_size));
    }
    // Invisible to every listing: an attachment whose message row is gone, one of no known account.
    sql("INSERT INTO attachments (account_id,folder,uid,part,filename,mime,size) "
        "VALUES ('a','INBOX',99999,'2','orphan.pdf','application/pdf',5)");
    ASSERT_TRUE(conn.exec("COMMIT"));
    sql("PRAGMA foreign_keys=OFF");  // takes effect outside a transaction only
    // The account 'gone' has no row in accounts, which is why enforcement is off for these two
    // inserts.
    sql("INSERT INTO messages (account_id,folder,uid,size) VALUES ('gone','INBOX',1,10)");
    sql("INSERT INTO attachments (account_id,folder,uid,part,filename,mime,size) "
        "VALUES ('gone','INBOX',1,'2','x.pdf','application/pdf',5)");
    sql("PRAGMA foreign_keys=ON");
  }

  std::string dir;
  Connection conn;
  Readers readers;
};

// The search as one statement over the whole index: the oracle for the merged page.
AttachmentPage one_statement(Connection& conn, const AttachmentQuery& q) {
  // Numbered parameters let one bound value serve several places: ?2 is the search pattern for
  // four columns. The inner joins below drop an attachment without a message or an account.
  const std::string filter =
      "WHERE (?1 IS NULL OR a.account_id=?1) AND (?2 IS NULL OR a.filename LIKE ?2 OR m.subject LIKE ?2 OR "
      "m.from_addr LIKE ?2 OR m.from_name LIKE ?2) AND (?3 IS NULL OR a.folder=?3) AND (?4 IS NULL OR "
      "a.size>=?4) AND (?5 IS NULL OR m.date<?5) AND (?6 OR a.inline=0)";
  const std::string order = std::string(q.sort == "subject"    ? "m.subject COLLATE NOCASE"
                                        : q.sort == "filename" ? "a.filename COLLATE NOCASE"
                                        : q.sort == "email"    ? "ac.label"
                                        : q.sort == "sender"   ? "m.from_addr"
                                        : q.sort == "path"     ? "a.folder"
                                        : q.sort == "date"     ? "m.date"
                                        : q.sort == "type"     ? "a.mime"
                                                               : "a.size");
  const auto pattern = search_pattern(q.search);
  AttachmentPage p;
  auto totals = query<std::pair<std::int64_t, std::int64_t>>(
      conn,
      "SELECT COUNT(*), COALESCE(SUM(a.size),0) FROM attachments a JOIN messages m ON "
      "m.account_id=a.account_id AND m.folder=a.folder AND m.uid=a.uid JOIN accounts ac ON "
      "ac.id=a.account_id " +
          filter,
      [](RowReader& r) {
        auto n = r.i64(0);
        return std::pair(n, r.i64(1));
      },
      q.account, pattern, q.folder, q.min_size, q.before, q.include_inline);
  EXPECT_TRUE(totals);
  p.total = totals->at(0).first;
  p.total_size = totals->at(0).second;
  // The id breaks ties, so a page has one right answer and the comparison can be exact; without
  // it, equal sizes could come in any order.
  auto items = query<AttachmentItem>(
      conn,
      std::string(SELECT_ITEMS) + " " + filter + " ORDER BY " + order + (q.desc ? " DESC" : " ASC") +
          ", a.id LIMIT " + std::to_string(std::clamp<std::int64_t>(q.limit, 1, 1000)) + " OFFSET " +
          std::to_string(std::max<std::int64_t>(q.offset, 0)),
      map_item, q.account, pattern, q.folder, q.min_size, q.before, q.include_inline);
  EXPECT_TRUE(items);
  p.items = std::move(*items);
  return p;
}

TEST_F(ParallelReads, AttachmentPagesEqualOneStatement) {
  struct Filter {  // every member has a default: a case names only what it filters on
    std::optional<std::string> account = std::nullopt, search = std::nullopt, folder = std::nullopt;
    std::optional<std::int64_t> min_size = std::nullopt, before = std::nullopt;
    bool include_inline = true;
  };
  // The cutoff 1200000000 lies in 2008, within the dates fill() gives, so it splits the rows; X.PT
  // shows that the search ignores the case of ASCII letters.
  const Filter filters[] = {
      {},
      {.account = "b", .include_inline = false},
      {.search = "  fatura "},
      {.search = "X.PT"},
      {.folder = "Caf&AOk-", .min_size = 9000},
      {.before = 1200000000},
  };
  // Six filters, nine sort keys, two directions and four pages make 432 comparisons; "?" is an
  // unknown key, which sorts by size.
  for (const Filter& f : filters)
    for (const char* sort : {"size", "email", "sender", "subject", "filename", "path", "date", "type", "?"})
      for (bool desc : {false, true})
        for (std::pair<std::int64_t, std::int64_t> page :
             {std::pair<std::int64_t, std::int64_t>{0, 25}, {37, 50}, {0, 5000}, {100000, 10}}) {
          // The pages are the first 25, a stretch from offset 37, one whose limit of 5000 is cut
          // to 1000, and one past the end, where the items are empty but the totals still count
          // the matches. The initialiser is positional, so it must follow the order of the
          // members.
          AttachmentQuery q{f.account,        f.search, f.folder, f.min_size, f.before,
                            f.include_inline, sort,     desc,     page.first, page.second};
          auto got = query_attachments(conn, readers, q);
          ASSERT_TRUE(got) << got.error().text();
          const AttachmentPage want = one_statement(conn, q);
          EXPECT_EQ(to_json(*got), to_json(want))
              << sort << (desc ? " desc" : " asc") << " offset " << page.first;
        }
}

// UIDs stored as text or as a fraction (the column keeps what it is given) join as SQL joins them:
// a text UID joins its message and counts, and a page that holds it fails as reading its UID
// fails; a message UID of 3.5 is not the message of UID 3.
TEST_F(ParallelReads, OddlyStoredUidsJoinAsSqlJoinsThem) {
  sql("INSERT INTO messages (account_id,folder,uid,subject,size,date) VALUES "
      "('b','INBOX','u7','Fatura',9,5)");
  // Size -1 is below the sizes fill() gives, 0 to 19000, so this row comes last by descending size
  // and first by ascending. A page of five leaves it out in one direction and must read it in the
  // other.
  sql("INSERT INTO attachments (account_id,folder,uid,part,filename,mime,size) "
      "VALUES ('b','INBOX','u7','2','texto.pdf','application/pdf',-1)");
  // A message UID stored as a fraction matches no attachment, though it lies among their UIDs.
  sql("INSERT INTO messages (account_id,folder,uid,size) VALUES ('a','Z',3.5,9), ('a','Z',4,9)");
  // If 3.5 were cut to 3, frac.pdf would find a message and add 1 to the count and 7 to the size.
  // four.pdf, at UID 4, does match.
  sql("INSERT INTO attachments (account_id,folder,uid,part,filename,mime,size) "
      "VALUES ('a','Z',3,'2','frac.pdf','application/pdf',7), "
      "('a','Z',4,'2','four.pdf','application/pdf',7)");
  for (const char* search : {"", "fatura"}) {
    AttachmentQuery q{std::nullopt,
                      std::string(search),
                      std::nullopt,
                      std::nullopt,
                      std::nullopt,
                      true,
                      "size",
                      true,
                      0,
                      5};
    auto got = query_attachments(conn, readers, q);
    ASSERT_TRUE(got) << got.error().text();
    EXPECT_EQ(to_json(*got), to_json(one_statement(conn, q))) << search;
    q.desc = false;
    // Smallest size first puts the 'u7' row on the page, and its UID cannot be read as a number,
    // so the call must fail rather than skip it.
    EXPECT_FALSE(query_attachments(conn, readers, q));
  }
}

TEST_F(ParallelReads, FolderListEqualsOneStatement) {
  for (std::optional<std::string> account : {std::optional<std::string>{}, std::optional<std::string>("c")}) {
    auto got = list_folders(conn, readers, account);
    ASSERT_TRUE(got) << got.error().text();
    // The message of account 'gone' lies in INBOX, but that account has no folders row, so a join
    // that starts from folders leaves it out. A merge by folder name alone would count it.
    auto want = query<FolderOption>(
        conn,
        "SELECT f.name, COUNT(m.uid), COALESCE(SUM(m.size),0) FROM folders f LEFT JOIN messages m ON "
        "m.account_id=f.account_id AND m.folder=f.name WHERE (?1 IS NULL OR f.account_id=?1) GROUP BY f.name "
        "ORDER BY f.name",
        [](RowReader& r) {
          return FolderOption{r.text(0), {}, r.i64(1), r.i64(2)};
        },
        account);
    ASSERT_TRUE(want);
    EXPECT_EQ(to_json_list(*got), to_json_list(*want));
  }
}

// Spread over four readers or read in turn on the one connection, the totals are the same.
TEST_F(ParallelReads, DashboardEqualsTheUnsplitRead) {
  Readers none;
  for (std::optional<std::string> account : {std::optional<std::string>{}, std::optional<std::string>("a")}) {
    auto got = dashboard(conn, readers, account);
    auto want = dashboard(conn, none, account);
    ASSERT_TRUE(got && want);
    EXPECT_EQ(to_json(*got), to_json(*want));
    // Both answers above come from dashboard(), so an error common to them would not show; the
    // yearly totals are therefore checked against a separate statement as well.
    auto years = query<YearBucket>(
        conn,
        "SELECT CAST(strftime('%Y', date, 'unixepoch') AS INTEGER) y, COUNT(*), SUM(size), SUM(att_size) "
        "FROM "
        "messages WHERE (?1 IS NULL OR account_id=?1) AND date IS NOT NULL GROUP BY y ORDER BY y",
        [](RowReader& r) {
          return YearBucket{r.i64(0), r.i64(1), r.i64(2), r.i64(3)};
        },
        account);
    ASSERT_TRUE(years);
    EXPECT_EQ(to_json_list(got->by_year), to_json_list(*years));
  }
}

}  // namespace
}  // namespace db
