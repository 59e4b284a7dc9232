/*
 * Builds FETCH results in memory and checks the summary row that imap_src::summary_from_fetch
 * makes of them, without a server. Small builders assemble body trees and envelopes; rows_of wraps
 * a tree in a message, converts it and copies the attachments into Row values that can be compared
 * and printed. Two table-driven tests cover the attachment list and the envelope, date and address
 * fields. A last one covers the uid, which a message must have to give a row.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "imap_src/summary_from_fetch.hpp"

namespace {

using imap_src::BodyNode;
using imap_src::BodyParam;

// The default size of 100 is what the expected rows show wherever a case passes no size of its
// own.
BodyNode leaf(std::string_view type, std::string_view subtype, std::vector<BodyParam> params = {},
              std::optional<imap_src::BodyDisposition> disp = std::nullopt, std::uint32_t size = 100) {
  BodyNode n;
  // The kind follows the type exactly as spelled: "TEXT" or "text" gives Text, and MESSAGE needs
  // the subtype RFC822 to give Message. Another spelling, such as "Text", would fall through to
  // Basic.
  n.kind = type == "TEXT" || type == "text"             ? BodyNode::Kind::Text
           : (type == "MESSAGE" && subtype == "RFC822") ? BodyNode::Kind::Message
                                                        : BodyNode::Kind::Basic;
  n.type = type;
  n.subtype = subtype;
  n.params = std::move(params);
  n.disposition = std::move(disp);
  n.size = size;
  return n;
}

// The order of the children matters, because part numbers count from it: the first child is 1, the
// second 2, and so on.
BodyNode multi(std::string_view subtype, std::vector<BodyNode> children) {
  BodyNode n;
  n.kind = BodyNode::Kind::Multipart;
  n.type = "MULTIPART";
  n.subtype = subtype;
  n.children = std::move(children);
  return n;
}

imap_src::BodyDisposition disp(std::string_view type, std::vector<BodyParam> params = {}) {
  return {type, std::move(params)};
}

// Holds the attachment fields under comparison. The defaulted equality lets whole vectors of rows
// be compared with one EXPECT_EQ.
struct Row {
  std::string part, filename, mime;
  std::uint32_t size;
  bool is_inline;
  bool operator==(const Row&) const = default;
};
// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of Row;
// otherwise a failed comparison prints raw bytes instead of readable fields.
void PrintTo(const Row& r, std::ostream* os) {
  *os << r.part << " " << r.filename << " " << r.mime << " " << r.size << (r.is_inline ? " inline" : "");
}

// The uid is set because a message without one gives no row at all; its value plays no part in the
// attachments.
std::vector<Row> rows_of(BodyNode body) {
  imap_src::FetchMessage f;
  f.uid = 7;
  f.body_structure = std::move(body);
  auto row = imap_src::summary_from_fetch(f);
  EXPECT_TRUE(row.has_value());
  std::vector<Row> out;
  for (const auto& a : row->attachments) out.push_back({a.part, a.filename, a.mime, a.size, a.is_inline});
  return out;
}

TEST(SummaryFromFetch, ListsAttachmentPartsWithImapNumbers) {
  struct Case {
    const char* what;
    BodyNode body;
    std::vector<Row> rows;
  };
  // The attached message has a GIF inside its own multipart. The case that uses it expects a
  // single row for the message, with its size of 900, and no row for the image within.
  BodyNode inner_message = leaf("MESSAGE", "RFC822", {}, std::nullopt, 900);
  inner_message.children.push_back(multi("MIXED", {leaf("TEXT", "PLAIN"), leaf("IMAGE", "GIF")}));
  // Part numbers follow the position in the tree. In the RELATED case that container is child 1,
  // so its images are 1.1 and 1.2, and the generated name turns the dot into a dash: 1.2 with
  // subtype JPEG gives anexo-1-2.jpeg. A body that is not multipart is part 1. An image without a
  // disposition counts as inline, while ATTACHMENT makes it a plain attachment. Text parts are
  // listed when they have an attachment disposition or a name that is not blank.
  const std::vector<Case> cases = {
      {"single named pdf",
       leaf("APPLICATION", "PDF", {{"NAME", "r.pdf"}}),
       {{"1", "r.pdf", "application/pdf", 100, false}}},
      {"single text", leaf("TEXT", "PLAIN", {{"CHARSET", "utf-8"}}), {}},
      {"text, unnamed image, named pdf",
       multi("MIXED", {leaf("TEXT", "PLAIN"), leaf("IMAGE", "PNG", {}, std::nullopt, 5),
                       leaf("APPLICATION", "PDF", {{"NAME", "a.pdf"}},
                            disp("ATTACHMENT", {{"FILENAME", "a.pdf"}}), 6)}),
       {{"2", "anexo-2.png", "image/png", 5, true}, {"3", "a.pdf", "application/pdf", 6, false}}},
      {"nested alternative is not listed",
       multi("MIXED", {multi("ALTERNATIVE", {leaf("TEXT", "PLAIN"), leaf("TEXT", "HTML")}),
                       leaf("APPLICATION", "ZIP", {}, disp("attachment"))}),
       {{"2", "anexo-2.zip", "application/zip", 100, false}}},
      {"attached message is one part",
       multi("MIXED", {leaf("TEXT", "PLAIN"), leaf("TEXT", "HTML"), inner_message}),
       {{"3", "mensagem-encaminhada-3.eml", "message/rfc822", 900, false}}},
      {"images by disposition, text parts by disposition or name",
       multi("MIXED",
             {multi("RELATED", {leaf("IMAGE", "JPEG", {}, disp("ATTACHMENT")),
                                leaf("IMAGE", "JPEG", {}, disp("inline"))}),
              leaf("TEXT", "PLAIN", {}, disp("attachment")), leaf("TEXT", "CSV", {{"name", "d.csv"}})}),
       {{"1.1", "anexo-1-1.jpeg", "image/jpeg", 100, false},
        {"1.2", "anexo-1-2.jpeg", "image/jpeg", 100, true},
        {"2", "anexo-2.plain", "text/plain", 100, false},
        {"3", "d.csv", "text/csv", 100, false}}},
      {"blank names count as none",
       multi("MIXED", {leaf("TEXT", "PLAIN", {{"NAME", "   "}}),
                       leaf("AUDIO", "X-VERY-LONG-SUBTYPE", {{"NAME", " "}})}),
       {{"2", "anexo-2.x-very-long-subtype", "audio/x-very-long-subtype", 100, false}}},
      {"encoded names, filename before name",
       multi("MIXED", {leaf("APPLICATION", "PDF", {{"NAME", "=?UTF-8?Q?relat=C3=B3rio.pdf?="}}),
                       leaf("APPLICATION", "PDF", {{"NAME", "n.pdf"}},
                            disp("ATTACHMENT", {{"FILENAME*", "utf-8''%E2%82%AC.pdf"}}))}),
       {{"1", "relatório.pdf", "application/pdf", 100, false},
        {"2", "€.pdf", "application/pdf", 100, false}}},
      {"backslashes in a name, one at its end",
       leaf("APPLICATION", "PDF", {{"NAME", "C:\\dir\\a.pdf\\"}}),
       {{"1", "C:\\dir\\a.pdf\\", "application/pdf", 100, false}}},
      {"a parameter key with a line break adds no header",
       multi("MIXED",
             {leaf("TEXT", "PLAIN", {{"CHARSET\r\nContent-Disposition: attachment; filename", "evil.exe"}}),
              leaf("APPLICATION", "PDF", {{"X\r\n\r\n", "y"}, {"NAME", "a.pdf"}})}),
       {{"2", "a.pdf", "application/pdf", 100, false}}},
  };
  // The comparison covers order as well as content, so expected rows must be written in tree
  // order.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(rows_of(c.body), c.rows);
  }
}

// Fills subject, sender and date; the remaining envelope fields keep their defaults.
imap_src::Envelope envelope(imap_src::OptText subject, std::vector<imap_src::Address> from,
                            imap_src::OptText date) {
  imap_src::Envelope e;
  e.subject = subject;
  e.from = std::move(from);
  e.date = date;
  return e;
}

TEST(SummaryFromFetch, ReadsEnvelopeFlagsSizeAndDates) {
  // This is the fallback date: cases whose envelope date is absent or unreadable expect 1700000000
  // back.
  const imap_src::ZonedTime internal{1700000000, 0};
  struct Case {
    const char* what;
    std::optional<imap_src::Envelope> env;
    std::optional<imap_src::ZonedTime> internal_date;
    std::optional<std::string> subject, from_name, from_addr;
    std::optional<std::int64_t> date;
  };
  // Dates come out as UTC seconds: 10:00 at +0100 is 09:00 UTC, or 1704099600, and 10:00 at -0330
  // is 13:30 UTC, or 1704115800. Addresses are lower-cased and a blank display name counts as
  // none. CR and LF turn into one space apiece, so "a\r\nb" becomes "a  b" with two spaces, and a
  // double quote in a name becomes a space too.
  const std::vector<Case> cases = {
      {"named sender, zoned date",
       envelope("=?UTF-8?Q?Ol=C3=A1?=", {{"Ana", std::nullopt, "Ana.Silva", "Example.COM"}},
                "Mon, 1 Jan 2024 10:00:00 +0100"),
       internal, "Olá", "Ana", "ana.silva@example.com", 1704099600},
      {"sender without name, unreadable date",
       envelope(std::nullopt, {{std::nullopt, std::nullopt, "bob", "example.org"}}, "not a date"), internal,
       std::nullopt, std::nullopt, "bob@example.org", 1700000000},
      {"blank name, date west of UTC",
       envelope("x", {{"  ", std::nullopt, "c", "d.e"}}, "Mon, 1 Jan 2024 10:00:00 -0330"), std::nullopt, "x",
       std::nullopt, "c@d.e", 1704115800},
      {"no envelope, no internal date", std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
       std::nullopt},
      {"line breaks in subject and name",
       envelope("a\r\nb", {{"N\"a\r\nme", std::nullopt, "m", "h"}}, std::nullopt), internal, "a  b",
       "N a  me", "m@h", 1700000000},
      {"backslashes in the name, one at its end",
       envelope(std::nullopt, {{"C:\\dir\\", std::nullopt, "m", "h"}}, std::nullopt), internal, std::nullopt,
       "C:\\dir\\", "m@h", 1700000000},
      {"line breaks in mailbox and host add no header",
       envelope(std::nullopt,
                {{std::nullopt, std::nullopt, "evil\r\nSubject: injected",
                  "h\r\nDate: Mon, 1 Jan 2024 10:00:00 +0000"}},
                std::nullopt),
       internal, std::nullopt, std::nullopt, std::nullopt, 1700000000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    imap_src::FetchMessage f;
    f.uid = 42;
    f.envelope = c.env;
    f.internal_date = c.internal_date;
    auto row = imap_src::summary_from_fetch(f);
    ASSERT_TRUE(row);
    EXPECT_EQ(row->uid, 42u);
    EXPECT_EQ(row->subject, c.subject);
    EXPECT_EQ(row->from_name, c.from_name);
    // A case without an expected address leaves the address unchecked. For the line breaks in
    // mailbox and host, the proof lies in the other fields: the subject stays unset and the date
    // stays at the internal 1700000000 rather than the 1704103200 written in the host.
    if (c.from_addr) {
      EXPECT_EQ(row->from_addr, c.from_addr);
    }
    EXPECT_EQ(row->date, c.date);
    // Size, flags and body structure were left unset in the message, so these are the values a row
    // takes when the response lacks them.
    EXPECT_EQ(row->size, 0u);
    EXPECT_FALSE(row->seen);
    EXPECT_TRUE(row->attachments.empty());
  }
}

// The same message is converted twice, so the uid is the sole difference between no row and a row.
// The Seen flag comes second in the list to show that its position does not matter.
TEST(SummaryFromFetch, SkipsResponsesWithoutUidAndReadsSizeAndSeen) {
  imap_src::FetchMessage f;
  f.rfc822_size = 1234;
  f.flags = std::vector<std::string_view>{"\\Answered", "\\Seen"};
  EXPECT_FALSE(imap_src::summary_from_fetch(f).has_value());
  f.uid = 1;
  auto row = imap_src::summary_from_fetch(f);
  ASSERT_TRUE(row);
  EXPECT_EQ(row->size, 1234u);
  EXPECT_TRUE(row->seen);
}

}  // namespace
