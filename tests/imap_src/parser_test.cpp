// The response parser, the command writer and the small pure helpers, on fixed bytes.
#include <gtest/gtest.h>

#include <tuple>

#include "imap_src/command.hpp"
#include "imap_src/expunge_tracker.hpp"
#include "imap_src/imap_conn.hpp"
#include "imap_src/response_parser.hpp"

namespace {

using imap_src::Reply;

// Parses a reply that must be well formed. EXPECT_TRUE records the failure and goes on, because
// gtest's ASSERT macros cannot be used in a function that returns a value; a test whose wire did
// not parse therefore goes on with whatever the Reply holds. Callers pass temporary strings and
// read string views out of the result later, so these tests also depend on a Reply not pointing
// into the wire.
Reply parsed(const std::string& wire) {
  Reply r;
  std::string error;
  EXPECT_TRUE(imap_src::parse_wire(wire, r, error)) << error << "\n" << wire;
  return r;
}

TEST(ResponseParser, FetchWithLiteralsEnvelopeAndFlags) {
  // The parenthesis and the quote sit inside the literal, so a parser that looked for delimiters
  // there, instead of counting bytes, would end the FETCH too early. The body is 40 bytes while
  // RFC822.SIZE says 44: the two need not agree.
  const std::string body = "Subject: x\r\n\r\nline with ) and \" inside\r\n";
  Reply r = parsed(
      "* 3 FETCH (UID 17 RFC822.SIZE 44 FLAGS (\\Seen $Forwarded) INTERNALDATE \" 5-Mar-2024 14:03:22 "
      "+0100\" "
      "ENVELOPE (\"Tue, 5 Mar 2024 14:03:22 +0100\" {9}\r\nsub\"ject) ((\"A \\\"B\\\"\" NIL \"a\" "
      "\"example.org\")"
      "(NIL NIL \"c\" \"d\")) NIL NIL NIL NIL NIL NIL \"<id@x>\") BODY[] {" +
      std::to_string(body.size()) + "}\r\n" + body + ")\r\nA1 OK done\r\n");
  ASSERT_EQ(r.fetch.size(), 1u);
  const auto& m = r.fetch[0];
  EXPECT_EQ(m.seq, 3u);
  EXPECT_EQ(m.uid, 17u);
  EXPECT_EQ(m.rfc822_size, 44u);
  // Flags come back as written on the wire and in its order; only the lookup through has_flag
  // ignores case.
  EXPECT_EQ(*m.flags, (std::vector<std::string_view>{"\\Seen", "$Forwarded"}));
  EXPECT_TRUE(m.has_flag("\\SEEN"));
  ASSERT_TRUE(m.internal_date);
  // 14:03:22 at +0100 is 13:03:22 UTC on 5 March 2024, which gives 1709643802. The offset is kept
  // beside it in minutes, so the sender's local time is not lost.
  EXPECT_EQ(m.internal_date->unix_seconds, 1709643802);
  EXPECT_EQ(m.internal_date->offset_minutes, 60);
  ASSERT_TRUE(m.envelope);
  // The subject was sent as a nine-byte literal, so its quote and parenthesis are plain bytes and
  // need no backslash.
  EXPECT_EQ(*m.envelope->subject, "sub\"ject)");
  ASSERT_EQ(m.envelope->from.size(), 2u);
  EXPECT_EQ(*m.envelope->from[0].name, "A \"B\"");
  // NIL is the absence of a name, which the optional keeps apart from an empty quoted string.
  EXPECT_FALSE(m.envelope->from[1].name);
  // A NIL sender list stays empty; the parser does not fill it from the From addresses.
  EXPECT_TRUE(m.envelope->sender.empty());
  EXPECT_EQ(*m.envelope->message_id, "<id@x>");
  ASSERT_NE(m.section(""), nullptr);
  EXPECT_EQ(*m.section("")->data, body);
  EXPECT_EQ(r.status, imap_src::Status::Ok);
}

// One tree with each kind of node: a multipart holding a text part, a nested multipart (an image
// and an attached message) and an application part. Each kind has its own fields between the size
// and the extension data, so misreading one node would shift what is read after it.
TEST(ResponseParser, BodyStructureTree) {
  Reply r = parsed(
      "* 1 FETCH (UID 5 BODYSTRUCTURE ((\"TEXT\" \"PLAIN\" (\"CHARSET\" \"utf-8\") NIL NIL \"7BIT\" 10 2 NIL "
      "NIL NIL NIL)"
      "((\"IMAGE\" \"PNG\" (\"NAME\" \"a.png\") \"<cid>\" NIL \"BASE64\" 400 NIL (\"INLINE\" NIL) NIL NIL)"
      "(\"MESSAGE\" \"RFC822\" NIL NIL NIL \"7BIT\" 300 (NIL \"fwd\" NIL NIL NIL NIL NIL NIL NIL NIL) "
      "(\"TEXT\" \"PLAIN\" NIL NIL NIL \"7BIT\" 20 1 NIL NIL NIL NIL) 12 NIL (\"attachment\" (\"FILENAME\" "
      "\"f.eml\")) NIL NIL)"
      " \"RELATED\" (\"BOUNDARY\" \"in\") NIL NIL NIL)"
      "(\"APPLICATION\" \"PDF\" (\"NAME\" \"=?utf-8?Q?r=C3=A9sum=C3=A9.pdf?=\") NIL NIL \"BASE64\" 1000 NIL "
      "(\"ATTACHMENT\" (\"FILENAME*\" \"utf-8''r%C3%A9sum%C3%A9.pdf\")) NIL NIL) \"MIXED\" (\"BOUNDARY\" "
      "\"out\") NIL NIL NIL))\r\n"
      "A1 OK done\r\n");
  ASSERT_EQ(r.fetch.size(), 1u);
  const auto& root = *r.fetch[0].body_structure;
  using K = imap_src::BodyNode::Kind;
  EXPECT_EQ(root.kind, K::Multipart);
  EXPECT_EQ(root.subtype, "MIXED");
  ASSERT_EQ(root.children.size(), 3u);
  EXPECT_EQ(root.children[0].kind, K::Text);
  // A text part carries a line count after its size: "10 2" is 10 bytes in 2 lines. The image has
  // none, and its 400 is followed directly by extension data.
  EXPECT_EQ(root.children[0].lines, 2u);
  const auto& related = root.children[1];
  EXPECT_EQ(related.kind, K::Multipart);
  ASSERT_EQ(related.params.size(), 1u);
  EXPECT_EQ(related.params[0].value, "in");
  const auto& png = related.children[0];
  EXPECT_EQ(png.size, 400u);
  EXPECT_EQ(*png.id, "<cid>");
  EXPECT_EQ(png.disposition->type, "INLINE");
  const auto& eml = related.children[1];
  EXPECT_EQ(eml.kind, K::Message);
  ASSERT_TRUE(eml.envelope);
  EXPECT_EQ(*eml.envelope->subject, "fwd");
  // The body of an attached message becomes its single child, placed on the wire between the
  // envelope and the line count. The 20 is thus the inner text's size, and the 12 that follows the
  // inner part belongs to the message.
  ASSERT_EQ(eml.children.size(), 1u);
  EXPECT_EQ(eml.children[0].size, 20u);
  EXPECT_EQ(eml.lines, 12u);
  EXPECT_EQ(eml.disposition->params[0].value, "f.eml");
  const auto& pdf = root.children[2];
  // Parameter values stay encoded, and a key keeps its trailing star, so whoever shows a file name
  // must decode both forms.
  EXPECT_EQ(pdf.params[0].value, "=?utf-8?Q?r=C3=A9sum=C3=A9.pdf?=");
  EXPECT_EQ(pdf.disposition->params[0].key, "FILENAME*");
}

// `levels` attached messages inside one another around a text part, the innermost message's
// subject sent as a literal.
std::string nested_structure(int levels) {
  // Opens a message node and leaves it unclosed, so calls can be chained. The envelope needs ten
  // fields: the NIL date, the subject given here and eight more NILs.
  auto message = [](const std::string& subject) {
    return "(\"MESSAGE\" \"RFC822\" NIL NIL NIL \"7BIT\" 90 (NIL " + subject +
           " NIL NIL NIL NIL NIL NIL NIL NIL) ";
  };
  std::string out;
  // With levels 3 this writes two messages with a quoted subject, then the one with the literal,
  // then the text part, and closes with three times " 4)", the line count and parenthesis of each
  // message. With levels 0 only the text part is left.
  for (int i = levels - 1; i > 0; --i) out += message("\"s\"");
  if (levels > 0) out += message("{3}\r\n(s)");
  out += "(\"TEXT\" \"PLAIN\" NIL NIL NIL \"7BIT\" 1 1)";
  for (int i = 0; i < levels; ++i) out += " 4)";
  return out;
}

// The structure without the closing parenthesis of its innermost text part.
std::string unclosed_text(std::string structure) {
  // Offset 4 in " 1 1)" is the closing parenthesis. The messages' own endings are " 4)", so the
  // first match is the text part; a structure without that part must not be passed here.
  structure.erase(structure.find(" 1 1)") + 4, 1);
  return structure;
}

// A structure deeper than the parser reads into a tree is skipped as balanced tokens, however
// deep: the message's other items and the reply's other messages are read (literals kept in
// step), and the message's structure is marked unread instead of kept with parts missing.
TEST(ResponseParser, AStructureTooDeepIsSkippedAndMarkedUnread) {
  struct Case {
    int levels;
    bool read;
  };
  // The limit lies between 48 messages, still read into a tree, and 49, skipped. At 20000 levels
  // the skip has to cope with a depth far beyond what a call per level is sure to have stack for.
  for (const Case& c : std::vector<Case>{{1, true}, {48, true}, {49, false}, {20000, false}}) {
    SCOPED_TRACE(c.levels);
    Reply r = parsed("* 1 FETCH (UID 7 BODYSTRUCTURE " + nested_structure(c.levels) +
                     " RFC822.SIZE 90 BODY[HEADER] {4}\r\nab\r\n)\r\n"
                     "* 2 FETCH (UID 8 BODYSTRUCTURE " +
                     nested_structure(1) + ")\r\nA1 OK\r\n");
    ASSERT_EQ(r.fetch.size(), 2u);
    const auto& deep = r.fetch[0];
    // The value and the mark are opposites: a structure is either present or marked unread.
    // Without the mark, a caller could not tell a skipped structure from one the server did not
    // send.
    EXPECT_EQ(deep.body_structure.has_value(), c.read);
    EXPECT_EQ(deep.body_structure_unread, !c.read);
    EXPECT_EQ(deep.rfc822_size, 90u);
    // This section's literal comes after the structure, so finding its exact bytes shows that the
    // "(s)" literal inside the skipped part was consumed by length and its parentheses were not
    // counted.
    ASSERT_NE(deep.section("HEADER"), nullptr);
    EXPECT_EQ(*deep.section("HEADER")->data, "ab\r\n");
    EXPECT_EQ(r.fetch[1].uid, 8u);
    ASSERT_TRUE(r.fetch[1].body_structure);
    ASSERT_TRUE(r.fetch[1].body_structure->envelope);
    EXPECT_EQ(*r.fetch[1].body_structure->envelope->subject, "(s)");
    EXPECT_FALSE(r.fetch[1].body_structure_unread);
  }
  // An unknown item is skipped however deep it nests.
  Reply unknown = parsed("* 1 FETCH (UID 3 X-NEW " + std::string(100000, '(') + "a \"b)\"" +
                         std::string(100000, ')') + " RFC822.SIZE 5)\r\nA1 OK\r\n");
  // The quoted "b)" holds a parenthesis that must not count. If it did, the run of closing ones
  // would end the FETCH list one too early and RFC822.SIZE would fall outside it.
  ASSERT_EQ(unknown.fetch.size(), 1u);
  EXPECT_EQ(unknown.fetch[0].rfc822_size, 5u);
}

// The structure read last stands, unread or not, when a message's items come in two responses.
TEST(MergeFetch, TheLaterStructureStandsReadOrUnread) {
  // Sixty levels are beyond what is read into a tree and one level is within it, so the pair gives
  // an unread and a read structure for the same message.
  const std::string deep = nested_structure(60), shallow = nested_structure(1);
  for (const auto& [first, second, unread] : std::vector<std::tuple<std::string, std::string, bool>>{
           {shallow, deep, true}, {deep, shallow, false}, {deep, "", true}}) {
    // With an empty second value the later response has FLAGS but no structure. It must leave the
    // unread mark of the first alone, since saying nothing about the structure is not a newer
    // reading of it.
    Reply r = parsed("* 1 FETCH (UID 5 BODYSTRUCTURE " + first + ")\r\n* 1 FETCH (UID 5" +
                     (second.empty() ? "" : " BODYSTRUCTURE " + second) + " FLAGS ())\r\nA1 OK\r\n");
    auto merged = imap_src::merge_fetch(std::move(r.fetch), std::vector<std::uint32_t>{5});
    ASSERT_EQ(merged.size(), 1u);
    EXPECT_EQ(merged[0].body_structure_unread, unread);
    EXPECT_EQ(merged[0].body_structure.has_value(), !unread);
  }
}

TEST(ResponseParser, ListSearchQuotaCapabilityAndCodes) {
  Reply r = parsed(
      "* CAPABILITY IMAP4rev1 UIDPLUS MOVE\r\n"
      "* LIST (\\HasNoChildren \\Trash) \"/\" \"Deleted \\\"Items\\\"\"\r\n"
      "* LIST (\\Noselect) NIL [Gmail]\r\n"
      "* LIST () \"\\\\\" {5}\r\nA\\B C\r\n"
      "* SEARCH 4 9 2\r\n"
      "* QUOTAROOT INBOX \"User quota\"\r\n"
      "* QUOTA \"User quota\" (MESSAGE 3 100 STORAGE 12 1024)\r\n"
      "* OK [UIDVALIDITY 3857529045] UIDs valid\r\n"
      "* 12 EXISTS\r\n"
      "A1 OK [APPENDUID 38505 3955:3957] Append completed\r\n");
  // The capability was sent as UIDPLUS and is asked for in lower case: the lookup ignores case.
  EXPECT_TRUE(r.has_capability("uidplus"));
  ASSERT_EQ(r.list.size(), 3u);
  EXPECT_EQ(r.list[0].name, "Deleted \"Items\"");
  EXPECT_EQ(r.list[0].delimiter, '/');
  EXPECT_EQ(r.list[1].name, "[Gmail]");
  // A NIL delimiter means a flat namespace, so there is no character to split the name on.
  EXPECT_FALSE(r.list[1].delimiter);
  // The wire holds two backslashes in quotes, an escaped single one. The name after it came as a
  // literal, where a backslash is an ordinary byte and is not unescaped.
  EXPECT_EQ(r.list[2].delimiter, '\\');
  EXPECT_EQ(r.list[2].name, "A\\B C");
  // Search results keep the server's order, 4, 9, 2; code that needs them sorted has to sort them.
  EXPECT_EQ(r.search, (std::vector<std::uint32_t>{4, 9, 2}));
  EXPECT_EQ(r.quota_roots, (std::vector<std::string_view>{"User quota"}));
  ASSERT_EQ(r.quotas.size(), 1u);
  EXPECT_EQ(r.quotas[0].resources[1].name, "STORAGE");
  EXPECT_EQ(r.quotas[0].resources[1].limit, 1024u);
  // 3857529045 is above 2147483647, so a UIDVALIDITY has to be held unsigned. It is also kept
  // apart from the one in APPENDUID below, 38505, which may belong to another folder.
  EXPECT_EQ(r.uidvalidity, 3857529045u);
  EXPECT_EQ(r.exists, 12u);
  ASSERT_TRUE(r.append_uid);
  EXPECT_EQ(r.append_uid->uidvalidity, 38505u);
  // The range 3955:3957 stays one entry with its two ends and is not expanded into three UIDs.
  ASSERT_EQ(r.append_uid->uids.size(), 1u);
  EXPECT_EQ(r.append_uid->uids[0].last, 3957u);
  EXPECT_EQ(r.code, "APPENDUID 38505 3955:3957");
  EXPECT_EQ(r.text, "Append completed");
}

// A length of zero leaves no bytes to wait for, yet the section must be present with an empty
// value, not missing and not NIL.
TEST(ResponseParser, EmptyLiteralFirstInAReply) {
  Reply r = parsed("* 1 FETCH (UID 2 BODY[HEADER] {0}\r\n)\r\nA1 OK\r\n");
  ASSERT_EQ(r.fetch.size(), 1u);
  ASSERT_NE(r.fetch[0].section("HEADER"), nullptr);
  EXPECT_EQ(*r.fetch[0].section("HEADER")->data, "");
}

// The nineteen-digit ids would not fit the 32 bits a UID is limited to, yet they do not fail the
// reply, and neither does the parenthesised MODSEQ. UID is found between them, so the items around
// it are passed over one whole value at a time.
TEST(ResponseParser, GmailLabelsAndUnknownItems) {
  Reply r = parsed(
      "* 1 FETCH (X-GM-MSGID 1278455344230334865 UID 8 X-GM-THRID 1266894439832287888 MODSEQ (42) "
      "X-GM-LABELS (\\Inbox \\Important \"My \\\"label\\\"\" Work))\r\nA1 OK\r\n");
  ASSERT_EQ(r.fetch.size(), 1u);
  EXPECT_EQ(r.fetch[0].uid, 8u);
  // Quotes and escapes are gone from the labels, so a quoted and a bare one look alike here;
  // writing them back in a command needs quoting again.
  EXPECT_EQ(*r.fetch[0].gm_labels,
            (std::vector<std::string_view>{"\\Inbox", "\\Important", "My \"label\"", "Work"}));
}

TEST(ResponseParser, RefusesMalformedReplies) {
  // Each entry breaks one rule and must fail the whole reply, not lose just the item concerned.
  // The last two show that skipping what is too deep or unknown still requires balanced
  // parentheses: in both, one level is left open at the end of the reply.
  const std::vector<std::string> bad = {
      "* 1 FETCH (UID 12\r\nA1 OK\r\n",                  // list never closed
      "* 1 FETCH (UID x)\r\nA1 OK\r\n",                  // not a number
      "* 1 FETCH (UID 99999999999)\r\nA1 OK\r\n",        // beyond 32 bits
      "* 1 FETCH (BODY[] \"unterminated)\r\nA1 OK\r\n",  // quoted string without its end
      "* 1 FETCH (ENVELOPE (NIL NIL))\r\nA1 OK\r\n",     // short envelope
      "* 1 FETCH (BODYSTRUCTURE (\"TEXT\" \"PLAIN\" NIL NIL NIL \"7BIT\" 1))\r\nA1 OK\r\n",  // text without
                                                                                             // lines
      "* LIST (\\Noselect \"/\" x\r\nA1 OK\r\n",
      "A1 MAYBE fine\r\n",                                      // unknown completion
      "* 1 FETCH (BODY[] {5}\r\nab",                            // literal cut short
      "* 1 FETCH (BODY[] {99999999999999999999}\r\nA1 OK\r\n",  // absurd literal
      "* 1 FETCH " + std::string(200, '(') + "\r\nA1 OK\r\n",   // nesting
      "* 1 FETCH (UID 1 BODYSTRUCTURE " + unclosed_text(nested_structure(60)) + ")\r\nA1 OK\r\n",  // deep
      "* 1 FETCH (UID 1 X-NEW " + std::string(200, '(') + ")\r\nA1 OK\r\n",  // deep, never closed
  };
  // Only the refusal is checked, not its wording. Reply and error are new for each wire so that
  // nothing read from one entry can reach the next.
  for (const auto& wire : bad) {
    Reply r;
    std::string error;
    EXPECT_FALSE(imap_src::parse_wire(wire, r, error)) << wire;
  }
}

// Only untagged data announces literals, on its first line or on a line that goes on after a
// literal; a completion or a continuation request whose text ends in braces is plain text.
TEST(ResponseParser, LiteralsOnlyInUntaggedData) {
  // Were the {5} taken for a literal, the parser would wait for five bytes that do not come and
  // the command would look unfinished.
  Reply done = parsed("* 1 FETCH (UID 1)\r\nA1 OK done {5}\r\n");
  EXPECT_EQ(done.status, imap_src::Status::Ok);
  EXPECT_EQ(done.text, "done {5}");
  // The three bytes after "+ send {3}" are "* 2". Read as a literal, they would swallow the start
  // of the next line and the EXISTS count would be lost.
  Reply refused = parsed("+ send {3}\r\n* 2 EXISTS\r\nA1 NO [ALERT] over {12}\r\n");
  EXPECT_EQ(refused.status, imap_src::Status::No);
  EXPECT_EQ(refused.text, "over {12}");
  EXPECT_EQ(refused.exists, 2u);
  Reply two = parsed("* 1 FETCH (UID 3 BODY[1] {2}\r\nab BODY[2] {3}\r\nabc)\r\nA1 OK\r\n");
  ASSERT_EQ(two.fetch.size(), 1u);
  EXPECT_EQ(*two.fetch[0].section("1")->data, "ab");
  EXPECT_EQ(*two.fetch[0].section("2")->data, "abc");
}

// A literal is refused when announced if it exceeds what the response said the message holds
// (RFC822.SIZE before it, with room for servers that estimate) or the per-response limit.
TEST(ResponseParser, LiteralsBeyondTheAnnouncedSizeOrTheLimitAreRefused) {
  // 2 << 20 is 2097152 bytes: below the per-response limit, so the rows built from it are decided
  // by the announced size alone.
  const std::string mib2(2 << 20, 'x');
  auto fetch = [&](const std::string& items) {
    return "* 1 FETCH (UID 1 " + items + " BODY[] {" + std::to_string(mib2.size()) + "}\r\n" + mib2 +
           ")\r\nA1 OK\r\n";
  };
  struct Case {
    std::string wire;
    std::string error;  // empty: accepted
  };
  // 700000 announced lets a literal about three times as large through, while 100 does not. The
  // text "RFC822.SIZE 3" inside a quoted string or a label list is not an announcement, and a
  // parenthesis inside quotes does not hide the real one after it. The last three wires stop right
  // after the announcement, so their error must come before the bytes do; the 1 GiB one is over
  // both bounds and reports the message's size.
  for (const Case& c : std::vector<Case>{
           {fetch("RFC822.SIZE 100"), "literal de 2097152 bytes numa mensagem anunciada com 100 bytes"},
           {fetch("RFC822.SIZE 700000"), ""},
           {fetch("ENVELOPE (NIL \"RFC822.SIZE 3\" NIL NIL NIL NIL NIL NIL NIL NIL)"), ""},
           {fetch("X-GM-LABELS (RFC822.SIZE 3)"), ""},
           {fetch("INTERNALDATE \" RFC822.SIZE 3\""), ""},
           {fetch("INTERNALDATE \"(\" RFC822.SIZE 100"),
            "literal de 2097152 bytes numa mensagem anunciada com 100 bytes"},
           {"* 1 FETCH (UID 1 RFC822.SIZE 40 BODY[] {1073741824}\r\n",
            "literal de 1073741824 bytes numa mensagem anunciada com 40 bytes"},
           {"* 1 FETCH (BODY[] {300000000}\r\n",
            "literal de 300000000 bytes acima do limite de 268435456 bytes por resposta"},
           {"* 1 FETCH (BODY[] {9999999999999}\r\n",
            "literal acima do limite de 268435456 bytes por resposta"},
       }) {
    Reply r;
    std::string error;
    // The wire is cut to 80 characters in the failure text because some rows carry 2 MiB of data.
    // The error must also be left empty when the reply is accepted.
    EXPECT_EQ(imap_src::parse_wire(c.wire, r, error), c.error.empty()) << c.wire.substr(0, 80);
    EXPECT_EQ(error, c.error);
  }
}

// Each asked UID's responses in one entry; foreign UIDs and unplaceable responses dropped.
TEST(MergeFetch, OneEntryPerAskedUid) {
  // Turns an entry into one line with its parts in a fixed order, so a row can state the wanted
  // result as text. A NIL section prints as NIL and an empty one as nothing; absent flags and an
  // empty flag list look the same.
  auto describe = [](const imap_src::FetchMessage& m) {
    std::string out = std::to_string(m.uid.value_or(0));
    if (m.flags)
      for (auto f : *m.flags) out += " " + std::string(f);
    if (m.rfc822_size) out += " size=" + std::to_string(*m.rfc822_size);
    for (const auto& s : m.sections)
      out += " [" + std::string(s.spec) + "]=" + std::string(s.data.value_or("NIL"));
    return out;
  };
  struct Case {
    std::string wire;
    std::vector<std::uint32_t> asked;
    std::vector<std::string> want;
  };
  // The result does not follow the order asked: {6, 4} gives 4 and then 6. In the row with
  // sequence number 3 the UIDs 8 and 9 both had that place, so its \Seen could belong to either
  // and is dropped.
  for (const Case& c : std::vector<Case>{
           // Split over two responses; the later FLAGS win.
           {"* 1 FETCH (UID 5 FLAGS ())\r\n* 1 FETCH (UID 5 FLAGS (\\Seen) BODY[HEADER] {3}\r\nabc)\r\n",
            {5},
            {"5 \\Seen [HEADER]=abc"}},
           // Without UID: the UID its sequence number carries elsewhere in the reply, before or after.
           {"* 2 FETCH (FLAGS (\\Flagged))\r\n* 2 FETCH (UID 7 RFC822.SIZE 3)\r\n* 2 FETCH (BODY[] NIL)\r\n",
            {7},
            {"7 \\Flagged size=3 []=NIL"}},
           // Unasked UIDs and a sequence number no UID is known for.
           {"* 1 FETCH (UID 4)\r\n* 9 FETCH (UID 40 FLAGS ())\r\n* 3 FETCH (FLAGS (\\Seen))\r\n* 2 FETCH "
            "(UID 6)\r\n",
            {6, 4},
            {"4", "6"}},
           // A sequence number that carried two UIDs (renumbered by an expunge): neither is guessed.
           {"* 3 FETCH (UID 8)\r\n* 3 FETCH (UID 9)\r\n* 3 FETCH (FLAGS (\\Seen))\r\n", {8, 9}, {"8", "9"}},
           {"* 1 FETCH (UID 1)\r\n", {}, {}},
       }) {
    Reply r = parsed(c.wire + "A1 OK\r\n");
    std::vector<std::string> got;
    for (const auto& m : imap_src::merge_fetch(std::move(r.fetch), c.asked)) got.push_back(describe(m));
    EXPECT_EQ(got, c.want) << c.wire;
  }
}

// EXPUNGE responses name places, each shifting those after it: the tracker follows the watched
// messages' places from the FETCH that gave them, through the EXPUNGEs that came before the
// deletion's own (another program's, which went elsewhere) and within it. Only a guarded message
// (7 here: a \Deleted one the program unmarked) taken by the deletion is the server's fault; any
// other message its reply names went by another client.
TEST(ExpungeTracker, ReadsPlacesThroughEveryEarlierExpunge) {
  using Uids = std::vector<std::uint32_t>;
  // A row gives the replies read before the deletion, the deletion's own reply, and three results:
  // watched UIDs the deletion took, guarded ones it took, and watched ones already gone before it.
  struct Case {
    const char* what;
    std::string before, ours;
    Uids went;
    std::uint64_t unasked;
    Uids gone_before{};
  };
  // Message 5 is at place 3 and message 9 at place 6. After "3 EXPUNGE" message 9 is at 5, which
  // is why the first row's second line names 5. If place 1 goes first they are at 2 and 5, and
  // removing 2 brings message 9 to 4.
  const std::string placed = "* 3 FETCH (UID 5)\r\n* 6 FETCH (UID 9)\r\n";
  for (const Case& c : std::vector<Case>{
           {"both, the second shifted by the first", placed, "* 3 EXPUNGE\r\n* 5 EXPUNGE\r\n", {5, 9}, 0},
           {"another program's expunge first",
            placed + "* 1 EXPUNGE\r\n",
            "* 2 EXPUNGE\r\n* 4 EXPUNGE\r\n",
            {5, 9},
            0},
           {"an expunge before the FETCH that placed them",
            "* 1 EXPUNGE\r\n" + placed,
            "* 3 EXPUNGE\r\n* 5 EXPUNGE\r\n",
            {5, 9},
            0},
           {"an asked one taken before the deletion",
            placed + "* 3 EXPUNGE\r\n",
            "* 5 EXPUNGE\r\n",
            {9},
            0,
            {5}},
           {"another client's in between",
            placed,
            "* 3 EXPUNGE\r\n* 4 EXPUNGE\r\n* 4 EXPUNGE\r\n",
            {5, 9},
            0},
           {"another client's, unplaced", "", "* 3 EXPUNGE\r\n", {}, 0},
           {"the guarded one taken between them",
            placed + "* 4 FETCH (UID 7)\r\n",
            "* 3 EXPUNGE\r\n* 3 EXPUNGE\r\n* 4 EXPUNGE\r\n",
            {5, 9},
            1},
           {"the guarded one gone before the deletion: another client's",
            placed + "* 4 FETCH (UID 7)\r\n* 4 EXPUNGE\r\n",
            "* 3 EXPUNGE\r\n* 4 EXPUNGE\r\n",
            {5, 9},
            0},
           {"VANISHED, a range high to low, the guarded one in it", "", "* VANISHED 9:4\r\n", {5, 9}, 1},
           {"VANISHED of others only", "", "* VANISHED 1:4,6,8\r\n", {}, 0},
           {"VANISHED (EARLIER) tells nothing that went now", "", "* VANISHED (EARLIER) 5\r\n", {}, 0},
       }) {
    SCOPED_TRACE(c.what);
    // The calls follow the order of the traffic: the guarded UIDs first, then the earlier replies,
    // which set and shift the places, then the deletion's reply, read against those places. The
    // watched UIDs are given as 9, 5 and come back ascending.
    imap_src::ExpungeTracker t({9, 5});
    t.guard({7});
    t.before(parsed(c.before + "A1 OK done\r\n"));
    t.expunge(parsed(c.ours + "A2 OK done\r\n"));
    EXPECT_EQ(t.went(), c.went);
    EXPECT_EQ(t.unasked(), c.unasked);
    EXPECT_EQ(t.gone_before(), c.gone_before);
  }
}

TEST(InternalDate, ParsesBothDayFormsAndOffsets) {
  struct Case {
    std::string text;
    std::int64_t unix;
    int offset;
  };
  // The first three rows are one moment with the day zero-padded, space-padded and bare. In the
  // fourth, local time is one second before the epoch and the offset of minus 90 minutes adds 5400
  // seconds, giving 5399: a negative offset is added to reach UTC.
  for (const Case& c : std::vector<Case>{{"05-Mar-2024 14:03:22 +0100", 1709643802, 60},
                                         {" 5-Mar-2024 14:03:22 +0100", 1709643802, 60},
                                         {"5-Mar-2024 14:03:22 +0100", 1709643802, 60},
                                         {"31-Dec-1969 23:59:59 -0130", 5399, -90},
                                         {"29-Feb-2024 00:00:00 +0000", 1709164800, 0}}) {
    imap_src::ZonedTime t;
    ASSERT_TRUE(imap_src::parse_internal_date(c.text, t)) << c.text;
    EXPECT_EQ(t.unix_seconds, c.unix) << c.text;
    EXPECT_EQ(t.offset_minutes, c.offset) << c.text;
  }
  imap_src::ZonedTime t;
  // An empty text, an unknown month, hour 25 and an offset without its sign are each refused
  // rather than read as a nearby date.
  for (std::string bad :
       {"", "05-Foo-2024 14:03:22 +0100", "05-Mar-2024 25:03:22 +0100", "05-Mar-2024 14:03:22 0100"})
    EXPECT_FALSE(imap_src::parse_internal_date(bad, t)) << bad;
}

TEST(UidSet, SortsDropsRepeatsAndJoinsRuns) {
  struct Case {
    std::vector<std::uint32_t> uids;
    std::string want;
  };
  // {7, 3, 4, 5, 9, 3} sorts to 3, 3, 4, 5, 7, 9; the repeat goes, 3 to 5 join, and 7 and 9 stand
  // alone. The last row reaches the largest 32-bit value, where adding one to look for the next in
  // a run would wrap to 0.
  for (const Case& c : std::vector<Case>{{{}, ""},
                                         {{42}, "42"},
                                         {{1, 2, 3}, "1:3"},
                                         {{7, 3, 4, 5, 9, 3}, "3:5,7,9"},
                                         {{5, 5, 5}, "5"},
                                         {{4294967295u, 4294967294u, 1}, "1,4294967294:4294967295"}}) {
    EXPECT_EQ(imap_src::uid_set(c.uids), c.want);
  }
}

// A literal keeps a view of its bytes: a temporary string would dangle, so it does not compile.
template <class T>
concept TakesLiteral = requires(imap_src::Command c, T&& bytes) {
  // The forward keeps the kind of argument: with T as std::string the call gets a temporary, with
  // T as const std::string& a named string. The concept is true only if such a call compiles.
  c.literal(std::forward<T>(bytes));
};
static_assert(!TakesLiteral<std::string>);
static_assert(TakesLiteral<const std::string&> && TakesLiteral<std::string_view>);

TEST(CommandWriter, QuotesAndRefusesLineBreaks) {
  imap_src::Command ok("LOGIN");
  ok.quoted("me").quoted(R"(a"b\c)");
  EXPECT_FALSE(ok.refused());
  EXPECT_EQ(ok.head(), R"(LOGIN "me" "a\"b\\c")");
  // A lone CR and a lone LF are refused as well as the pair, because a server may take either for
  // the end of the command. The refused text must also stay out of the head, where it could still
  // be sent.
  for (std::string v : {"a\rb", "a\nb", "\r\n"}) {
    imap_src::Command c("SELECT");
    c.quoted(v);
    EXPECT_TRUE(c.refused());
    EXPECT_EQ(c.head().find(v), std::string::npos);
  }
  imap_src::Command injected("UID FETCH");
  // An atom is written without quotes, and here its line break would start a second command, so
  // the same refusal has to cover atoms.
  injected.atom("1").atom("(UID)\r\nA2 LOGOUT");
  EXPECT_TRUE(injected.refused());
  imap_src::Command append("APPEND");
  append.quoted("INBOX").atom("()").literal(std::string_view("12345"));
  // The pieces hold only the text around the literal: what ends with the announced length {5}, and
  // what follows the bytes, here nothing. The five bytes themselves are not among them.
  EXPECT_EQ(append.pieces(), (std::vector<std::string>{"APPEND \"INBOX\" () {5}", ""}));
}

TEST(FolderNames, KindFromWholeNameIgnoringAsciiCase) {
  struct Case {
    std::string name;
    std::optional<std::string> kind;
  };
  // The accented letter is already lower case in "ITENS EXCLUíDOS", since only ASCII letters are
  // folded. The same name in the encoded form used on the wire is not recognised, so it must be
  // decoded first. "INBOX/Trash" is not split at its delimiter.
  for (const Case& c : std::vector<Case>{{"Lixo", "trash"},
                                         {"SPAM", "junk"},
                                         {"Deleted Items", "trash"},
                                         {"ITENS EXCLUíDOS", "trash"},
                                         {"Itens Exclu&AO0-dos", std::nullopt},
                                         {"Junk E-mail", "junk"},
                                         {"Sent Items", "sent"},
                                         {"Rascunhos", "drafts"},
                                         {"INBOX/Trash", std::nullopt},
                                         {"Trash2", std::nullopt},
                                         {"INBOX", std::nullopt}}) {
    EXPECT_EQ(imap_src::special_from_name(c.name), c.kind) << c.name;
  }
}

TEST(LoginHint, ChosenBySubstringOfTheLowerCasedHost) {
  struct Case {
    std::string host;
    std::string starts;
  };
  // The match is a plain substring, so "gmail-corp" also gets the Gmail hint. The iCloud row with
  // "mail.me.com" and the Yahoo row show that the two hosts starting with "imap.mail." are told
  // apart; a host that matches nothing gets the general advice.
  for (const Case& c : std::vector<Case>{{"imap.GMAIL.com", "No Gmail"},
                                         {"mail.gmail-corp.example", "No Gmail"},
                                         {"imap.zoho.eu", "No Zoho"},
                                         {"imap.mail.me.com", "No iCloud"},
                                         {"imap.iCloud.com", "No iCloud"},
                                         {"imap.mail.yahoo.com", "No Yahoo"},
                                         {"mail.example.org", "Confirme o servidor"}}) {
    // rfind with position 0 can only match at the start, so this is a starts-with check on the
    // hint.
    EXPECT_EQ(imap_src::login_hint(c.host).rfind(c.starts, 0), 0u) << c.host;
  }
}

}  // namespace
