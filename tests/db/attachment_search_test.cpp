/*
 * Runs attachment searches over a small fixed index and compares the ids on the page, the match
 * count and the summed size with values worked out by hand. A query goes from AttachmentQuery
 * through query_attachments, which takes both the connection and the fixture's readers, to an
 * AttachmentPage; page_ids reduces that page to its ids. Folder names stay raw in the query and in
 * the result until with_display_folders rewrites them. The last test needs no index: it turns JSON
 * text into an AttachmentQuery and pins the error texts.
 */
#include "db/attachment_search.hpp"

#include <gtest/gtest.h>

#include "db/display_folders.hpp"
#include "index_fixture.hpp"
#include "util/json_read.hpp"

namespace db {
namespace {

// The expected orders rest on these rows: ids 1 to 5 have sizes 50, 5, 50, 700 and 20, 825 in all.
// Changing one row shifts the expectations of several tests.
class Search : public testing::IndexTest {
 protected:
  // Two accounts; labels sort the other way round from the ids.
  void SetUp() override {
    IndexTest::SetUp();
    account("a", "Zulu");
    account("b", "Alfa");
    message({.acc = "a",
             .uid = 1,
             .date = 300,
             .subject = "FATURA 2024",
             .from_addr = "ana@x.pt",
             .from_name = "Ana"});
    message({.acc = "a", .uid = 2, .subject = "ola", .from_addr = "bruno@x.pt"});
    message({.acc = "a", .folder = "&AOk-t&AOk-", .uid = 1, .date = 100, .from_addr = "contas-fatura@y.pt"});
    message({.acc = "b", .uid = 1, .date = 200, .subject = "Bolo", .from_name = ""});
    ids.push_back(attachment({.acc = "a", .uid = 1, .part = "2", .filename = "b.pdf", .size = 50}));
    ids.push_back(attachment({.acc = "a",
                              .uid = 1,
                              .part = "3",
                              .filename = "logo.png",
                              .mime = "image/png",
                              .size = 5,
                              .is_inline = true}));
    ids.push_back(attachment({.acc = "a", .uid = 2, .part = "2", .filename = "fatura.pdf", .size = 50}));
    ids.push_back(attachment({.acc = "a",
                              .folder = "&AOk-t&AOk-",
                              .uid = 1,
                              .filename = "A.zip",
                              .mime = "application/zip",
                              .size = 700}));
    ids.push_back(
        attachment({.acc = "b", .uid = 1, .filename = "c.doc", .mime = "application/msword", .size = 20}));
    // At 99999 bytes it would lead the descending size order and swell the totals if it were
    // counted; its id is left out of ids.
    attachment({.acc = "b", .uid = 9, .filename = "orphan.pdf", .size = 99999});  // message row missing
  }

  // A limit of 200 holds every match of the small index, and inline parts are let in, so a test
  // narrows only what it is about.
  AttachmentQuery base() const {
    AttachmentQuery q;
    q.include_inline = true;
    q.sort = "size";
    q.limit = 200;
    return q;
  }

  // The ids of the page, in order; expects success.
  std::vector<std::int64_t> page_ids(const AttachmentQuery& q, AttachmentPage* out = nullptr) {
    auto p = query_attachments(conn, readers, q);
    // EXPECT, not ASSERT: a failing ASSERT returns without a value, which does not compile in a
    // function that returns a vector. The empty list then stands for a failure already reported.
    EXPECT_TRUE(p) << p.error().text();
    if (!p) return {};
    std::vector<std::int64_t> v;
    for (auto& it : p->items) v.push_back(it.id);
    if (out) *out = *p;
    return v;
  }

  std::vector<std::int64_t> ids;  // 1..5 in insertion order
};

TEST_F(Search, SortKeysBothDirectionsWithTiesByAscendingId) {
  struct Case {
    const char* sort;
    bool desc;
    std::vector<std::int64_t> order;
  };
  // Descending order turns only the key round, not the id: with email, Zulu's four stay 1, 2, 3, 4
  // both ways. Type goes by the whole MIME type, so A.zip (application/zip) comes before logo.png
  // (image/png), which the extension alone would turn round.
  const std::vector<Case> cases = {
      {"size", true, {4, 1, 3, 5, 2}},  // 1 and 3 tie at 50: ascending id both ways
      {"size", false, {2, 5, 1, 3, 4}},
      {"bogus", true, {4, 1, 3, 5, 2}},   // an unknown key sorts by size
      {"Size", false, {2, 5, 1, 3, 4}},   // keys compare case-sensitively: this is unknown too
      {"email", false, {5, 1, 2, 3, 4}},  // label Alfa before Zulu
      {"email", true, {1, 2, 3, 4, 5}},
      {"sender", false, {5, 1, 2, 3, 4}},    // NULL address first, then byte order
      {"subject", false, {4, 5, 1, 2, 3}},   // NULL, Bolo, FATURA 2024, ola: letter case ignored
      {"filename", false, {4, 1, 5, 3, 2}},  // A.zip b.pdf c.doc fatura.pdf logo.png
      {"path", false, {4, 1, 2, 3, 5}},      // "&..." sorts before "INBOX"
      {"date", false, {3, 4, 5, 1, 2}},      // undated first ascending
      {"date", true, {1, 2, 5, 4, 3}},       // and last descending
      {"type", false, {5, 1, 3, 4, 2}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.sort) + (c.desc ? " desc" : " asc"));
    AttachmentQuery q = base();
    q.sort = c.sort;
    q.desc = c.desc;
    EXPECT_EQ(page_ids(q), c.order);
  }
}

TEST_F(Search, FiltersAndTotals) {
  struct Case {
    const char* name;
    std::function<void(AttachmentQuery&)> set;
    std::vector<std::int64_t> order;  // by size desc
    std::int64_t total_size;
  };
  const std::vector<Case> cases = {
      {"no filter: orphans never count", [](AttachmentQuery&) {}, {4, 1, 3, 5, 2}, 825},
      {"account", [](AttachmentQuery& q) { q.account = "b"; }, {5}, 20},
      {"blank search is no filter",
       [](AttachmentQuery& q) { q.search = " \t\u00a0\u3000"; },
       {4, 1, 3, 5, 2},
       825},
      {"search trimmed, any case, name, subject or address",
       [](AttachmentQuery& q) { q.search = "  Fatura\u2003"; },
       {4, 1, 3, 2},
       805},
      {"search on sender name", [](AttachmentQuery& q) { q.search = "ana"; }, {1, 2}, 55},
      {"lone percent matches all", [](AttachmentQuery& q) { q.search = "%"; }, {4, 1, 3, 5, 2}, 825},
      {"lone underscore needs one character somewhere",
       [](AttachmentQuery& q) { q.search = "_"; },
       {4, 1, 3, 5, 2},
       825},
      {"raw folder", [](AttachmentQuery& q) { q.folder = "&AOk-t&AOk-"; }, {4}, 700},
      {"display folder is not a filter value", [](AttachmentQuery& q) { q.folder = "été"; }, {}, 0},
      {"min size inclusive", [](AttachmentQuery& q) { q.min_size = 50; }, {4, 1, 3}, 800},
      {"before is strict and drops undated", [](AttachmentQuery& q) { q.before = 300; }, {4, 5}, 720},
      {"inline hidden", [](AttachmentQuery& q) { q.include_inline = false; }, {4, 1, 3, 5}, 820},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    AttachmentQuery q = base();
    q.desc = true;
    c.set(q);
    AttachmentPage p;
    EXPECT_EQ(page_ids(q, &p), c.order);
    EXPECT_EQ(p.total, static_cast<std::int64_t>(c.order.size()));
    EXPECT_EQ(p.total_size, c.total_size);
  }
}

TEST_F(Search, LimitAndOffsetAreClamped) {
  struct Case {
    std::int64_t limit, offset;
    std::vector<std::int64_t> order;
  };
  // With the full order 4, 1, 3, 5, 2, a limit of 0 or -5 becomes 1 and an offset of -3 becomes 0.
  // 2/3 skips three and gives 5, 2; an offset past the end gives an empty page, not an error.
  for (const Case& c : {Case{0, 0, {4}}, Case{-5, 1, {1}}, Case{5000, 0, {4, 1, 3, 5, 2}},
                        Case{2, -3, {4, 1}}, Case{2, 3, {5, 2}}, Case{10, 99, {}}}) {
    SCOPED_TRACE(std::to_string(c.limit) + "/" + std::to_string(c.offset));
    AttachmentQuery q = base();
    q.desc = true;
    q.limit = c.limit;
    q.offset = c.offset;
    AttachmentPage p;
    EXPECT_EQ(page_ids(q, &p), c.order);
    EXPECT_EQ(p.total, 5) << "totals cover every match, not the page";
    EXPECT_EQ(p.total_size, 825);
  }
}

// A shallow page under a filter comes from the first rows along the order's index when they hold
// it, from passes over every row when they do not: matches far apart in the order are all found.
TEST_F(Search, MatchesFarApartInTheOrderAreAllOnThePage) {
  sql("DELETE FROM attachments");
  std::vector<std::int64_t> sparse;
  for (int i = 0; i < 200; ++i) {
    // Sizes fall from 1000 by one, so i is also the place in the descending order: the matches sit
    // at 3, 150 and 199, the last of them on the very last row.
    const bool match = i == 3 || i == 150 || i == 199;
    const auto id = attachment({.acc = "a",
                                .uid = 1,
                                .part = std::to_string(i + 2),
                                .filename = (match ? "fatura-" : "outro-") + std::to_string(i) + ".pdf",
                                .size = 1000 - i});
    if (match) sparse.push_back(id);
  }
  for (std::int64_t limit : {1, 2, 3}) {
    SCOPED_TRACE(limit);
    AttachmentQuery q = base();
    // The hyphen matters: the rows all hang on the message with the subject FATURA 2024, so a
    // search for fatura alone would match all 200.
    q.search = "fatura-";
    q.desc = true;
    q.limit = limit;
    AttachmentPage p;
    EXPECT_EQ(page_ids(q, &p), std::vector<std::int64_t>(sparse.begin(), sparse.begin() + limit));
    EXPECT_EQ(p.total, 3);
  }
}

TEST_F(Search, PageShowsTheDisplayFolderAndEmptyIndexGivesZeros) {
  AttachmentQuery q = base();
  q.folder = "&AOk-t&AOk-";
  auto p = query_attachments(conn, readers, q);
  ASSERT_TRUE(p);
  with_display_folders(*p);
  EXPECT_EQ(p->items.at(0).folder, "été");
  // The first 34 characters end with the items key, so the item's own fields are left open here.
  EXPECT_EQ(to_json(*p).dump().substr(0, 34), R"({"total":1,"totalSize":700,"items")");

  // SUM over no rows is NULL in SQL, yet both totals must read 0.
  sql("DELETE FROM attachments");
  auto empty = query_attachments(conn, readers, base());
  ASSERT_TRUE(empty);
  EXPECT_EQ(to_json(*empty).dump(), R"({"total":0,"totalSize":0,"items":[]})");
}

TEST(AttachmentQueryJson, ReadsOrRefusesWithTheFieldNamed) {
  // Holds the five fields a query must have; the nullable ones may be null or absent, as the first
  // two cases show.
  const std::string tail = R"("includeInline":true,"sort":"size","desc":false,"offset":0,"limit":200})";
  struct Case {
    std::string text;
    std::string error;  // empty: reads
  };
  const std::vector<Case> cases = {
      {"{" + tail, ""},
      {R"({"account":null,"search":null,"folder":null,"minSize":null,"before":null,)" + tail, ""},
      {R"({"includeInline":true,"sort":"size","desc":false,"offset":0})", "missing field `limit`"},
      {R"({"sort":"size","desc":false,"offset":0,"limit":1})", "missing field `includeInline`"},
      {R"({"sort":"a","sort":"b",)" + tail, "duplicate field `sort`"},
      {R"({"minSize":1.5,)" + tail, "invalid type: floating point `1.5`, expected i64"},
      {R"({"before":9223372036854775808,)" + tail,
       "invalid value: integer `9223372036854775808`, expected i64"},
      {R"({"account":5,)" + tail, "invalid type: integer `5`, expected a string"},
      {R"(["x"])", "invalid type: sequence, expected struct AttachmentQuery"},
      {R"("x")", R"(invalid type: string "x", expected struct AttachmentQuery)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // Each text must get through the parser, the repeated key and 9223372036854775808 (2^63, one
    // more than a signed 64-bit integer holds) included, so that the refusal tested is the one of
    // attachment_query_from_json.
    auto j = util::parse_json_checked(c.text);
    ASSERT_TRUE(j) << j.error().text();
    auto q = attachment_query_from_json(*j);
    if (c.error.empty()) {
      ASSERT_TRUE(q) << q.error().text();
      EXPECT_FALSE(q->account);
      EXPECT_EQ(q->limit, 200);
    } else {
      ASSERT_FALSE(q);
      EXPECT_EQ(q.error().text(), c.error);
    }
  }
}

}  // namespace
}  // namespace db
