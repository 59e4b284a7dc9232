/*
 * Tests the reading side of the library, from raw bytes to leaves, names, offsets and header
 * values. Two helpers, leaves_of and spans_of, parse a message and reduce its leaves to small
 * comparable structs, and table tests run them on each message with LF and again with CR LF line
 * ends. The later tests skip the tree and call the name, media type, field, encoding and header
 * block functions directly. In the tables a trace names the row, so a failure can be found without
 * a debugger.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mime_ops/header_block.hpp"
#include "mime_ops/leaf_parts.hpp"
#include "mime_ops/param_name.hpp"
#include "samples.hpp"

namespace {

using mime_ops::PartKind;

struct Leaf {
  std::string id;
  std::string filename;
  // The disposition weighs as much as the type: text/plain marked as an attachment is Binary and
  // an image marked inline is InlineBinary, while text/csv with only a name stays Text.
  PartKind kind;
  bool operator==(const Leaf&) const = default;
};

std::vector<Leaf> leaves_of(const std::string& raw) {
  auto m = mime_ops::parse(raw);
  // EXPECT and not ASSERT, because GoogleTest's fatal checks can only return from a void function.
  // The failure is recorded and the empty list returned below.
  EXPECT_TRUE(m.has_value()) << raw;
  std::vector<Leaf> out;
  if (!m) return out;
  for (const auto& l : mime_ops::leaf_parts(*m))
    out.push_back({l.id, mime_ops::part_filename(l.part, l.id), l.part.kind()});
  return out;
}

std::string multipart(const std::string& inner) {
  // The inner text must start with a "--X" line and end with a line feed, since the closing
  // delimiter is appended directly and has to begin a line.
  return "MIME-Version: 1.0\nContent-Type: multipart/mixed; boundary=X\n\n" + inner + "--X--\n";
}

TEST(LeafParts, NumbersAndNamesLeavesAsImapDoes) {
  struct Case {
    const char* what;
    std::string raw;
    std::vector<Leaf> leaves;
  };
  // Made names take the number with dashes for dots and the subtype in lower case: part 1.3 of
  // type application/PDF becomes anexo-1-3.pdf. An attached message is one leaf even when it holds
  // a multipart, so its GIF gets no number of its own. A filename of blanks counts as absent, and
  // the type's name is tried before a name is made. In the encoded row the space before "nota.txt"
  // comes from %20 at the end of the first segment; joining the segments adds none.
  const std::vector<Case> cases = {
      {"single text part",
       "Subject: s\nContent-Type: text/plain\n\nhi\n",
       {{"1", "anexo-1.plain", PartKind::Text}}},
      // A part without Content-Type is text/plain, as the server reports it.
      {"single part without Content-Type", "Subject: s\n\nhi\n", {{"1", "anexo-1.plain", PartKind::Text}}},
      {"nested alternative",
       multipart("--X\nContent-Type: multipart/alternative; boundary=Y\n\n"
                 "--Y\nContent-Type: text/plain\n\nt\n--Y\nContent-Type: text/html\n\n<p>t</p>\n--Y--\n"
                 "--X\nContent-Type: application/pdf\n\n%PDF\n"),
       {{"1.1", "anexo-1-1.plain", PartKind::Text},
        {"1.2", "anexo-1-2.html", PartKind::Html},
        {"2", "anexo-2.pdf", PartKind::Binary}}},
      {"attached message counts as one leaf",
       multipart(
           "--X\nContent-Type: text/plain\n\nt\n"
           "--X\nContent-Type: message/rfc822\n\nSubject: in\nContent-Type: multipart/mixed; boundary=Z\n\n"
           "--Z\nContent-Type: text/plain\n\na\n--Z\nContent-Type: image/gif\n\nGIF\n--Z--\n"),
       {{"1", "anexo-1.plain", PartKind::Text}, {"2", "mensagem-encaminhada-2.eml", PartKind::Message}}},
      {"made names from the subtype",
       multipart("--X\nContent-Type: multipart/mixed; boundary=Y\n\n"
                 "--Y\nContent-Type: text/plain\n\nt\n--Y\nContent-Type: image/png\n\nPNG\n"
                 "--Y\nContent-Type: application/PDF\n\n%PDF\n--Y\n\nno headers\n--Y--\n"),
       {{"1.1", "anexo-1-1.plain", PartKind::Text},
        {"1.2", "anexo-1-2.png", PartKind::Binary},
        {"1.3", "anexo-1-3.pdf", PartKind::Binary},
        {"1.4", "anexo-1-4.plain", PartKind::Text}}},
      {"blank filename falls back to the type's name; blank everywhere gets a made name",
       multipart("--X\nContent-Type: application/pdf; name=\"real.pdf\"\nContent-Disposition: attachment; "
                 "filename=\"  \"\n\nx\n"
                 "--X\nContent-Type: application/zip; name=\" \"\nContent-Disposition: attachment; "
                 "filename=\" \"\n\nx\n"),
       {{"1", "real.pdf", PartKind::Binary}, {"2", "anexo-2.zip", PartKind::Binary}}},
      {"encoded names and kinds",
       multipart("--X\nContent-Type: image/jpeg; "
                 "name=\"=?ISO-8859-1?Q?f=E9rias.jpg?=\"\nContent-Disposition: inline\n\nx\n"
                 "--X\nContent-Type: application/octet-stream\nContent-Disposition: attachment;\n"
                 " filename*0*=UTF-8''%E2%82%AC%20;\n filename*1=\"nota.txt\"\n\nx\n"
                 "--X\nContent-Type: text/plain\nContent-Disposition: attachment\n\nx\n"
                 "--X\nContent-Type: text/csv; name=\"=?UTF-8?B?ZGFkb3MuY3N2?=\"\n\nx\n"),
       {{"1", "férias.jpg", PartKind::InlineBinary},
        {"2", "€ nota.txt", PartKind::Binary},
        {"3", "anexo-3.plain", PartKind::Binary},
        {"4", "dados.csv", PartKind::Text}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(leaves_of(c.raw), c.leaves);
    // Numbers, names and kinds must not depend on the line ends, so the same expected list serves
    // both runs.
    EXPECT_EQ(leaves_of(samples::crlf(c.raw)), c.leaves);
  }
}

// A leaf as the bytes its offsets cut out of the message, which makes a wrong offset readable in a
// failure.
struct Span {
  std::string id, header, body;
  bool operator==(const Span&) const = default;
};
void PrintTo(const Span& s, std::ostream* os) { *os << s.id << " [" << s.header << "][" << s.body << "]"; }

std::vector<Span> spans_of(const std::string& raw) {
  auto m = mime_ops::parse(raw);
  EXPECT_TRUE(m.has_value());
  std::vector<Span> out;
  if (!m) return out;
  for (const auto& l : mime_ops::leaf_parts(*m)) {
    // The offsets count from the start of the raw message and meet at body_start, so the empty
    // line belongs to the header. The order is checked first because substr would take a negative
    // length as a huge count and quietly return the rest of the message.
    const auto o = l.part.offsets();
    EXPECT_LE(o.header_start, o.body_start);
    EXPECT_LE(o.body_start, o.end);
    EXPECT_LE(o.end, raw.size());
    out.push_back({l.id, raw.substr(o.header_start, o.body_start - o.header_start),
                   raw.substr(o.body_start, o.end - o.body_start)});
  }
  return out;
}

TEST(LeafParts, OffsetsCoverHeaderBlockAndBodyWithBothLineEnds) {
  struct Case {
    const char* what;
    std::string raw;
    std::vector<Span> spans;
  };
  // The line end before a delimiter belongs to the delimiter, so "t" loses it; with no closing
  // boundary the last body keeps its own, as in "body" and a line feed. An attached message that
  // ends with a multipart's closing delimiter keeps that line's end as well. A boundary line is
  // the whole boundary, perhaps "--", then only blanks: with boundary B, the lines "--BBB",
  // "--B-", "--B x" and "--B---" are plain content, while "--B-- " closes. A part without headers
  // still has a header span, the single empty line.
  const std::vector<Case> cases = {
      {"tree",
       samples::mixed_tree,
       {{"1", "Content-Type: text/plain\n\n", "hello"},
        {"2", "\n", "no headers"},
        {"3", "Content-Type: message/rfc822\n\n",
         "Subject: inner\nContent-Type: multipart/alternative; boundary=C\n\n--C\nContent-Type: "
         "text/plain\n\n"
         "in1\n--C--\ninner epilogue\n"},
        {"4.1", "Content-Type: image/png\nContent-Transfer-Encoding: base64\n\n", "iVBORw0KGgo="},
        {"4.2", "Content-Type: message/rfc822\n\n", "Subject: last\n\nbody"}}},
      {"single part: the body runs to the end",
       "Subject: s\nContent-Type: application/pdf\n\n%PDF\n\n",
       {{"1", "Subject: s\nContent-Type: application/pdf\n\n", "%PDF\n\n"}}},
      {"missing final boundary",
       "Content-Type: multipart/mixed; boundary=B\n\n--B\nContent-Type: text/plain\n\nt\n"
       "--B\nContent-Type: message/rfc822\n\nSubject: x\n\nbody\n",
       {{"1", "Content-Type: text/plain\n\n", "t"},
        {"2", "Content-Type: message/rfc822\n\n", "Subject: x\n\nbody\n"}}},
      {"an attached multipart keeps the line end of its closing delimiter",
       "Content-Type: multipart/mixed; boundary=B\n\n--B\nContent-Type: message/rfc822\n\n"
       "Content-Type: multipart/mixed; boundary=C\n\n--C\n\nin\n--C--\n--B\nContent-Type: "
       "image/gif\n\nGIF\n--B--\n",
       {{"1", "Content-Type: message/rfc822\n\n",
         "Content-Type: multipart/mixed; boundary=C\n\n--C\n\nin\n--C--\n"},
        {"2", "Content-Type: image/gif\n\n", "GIF"}}},
      {"boundary with transport padding and an empty body",
       "Content-Type: multipart/mixed; boundary=\"a b\"\n\n--a b  \nContent-Type: text/plain\n\n\n--a b\n"
       "Content-Type: image/gif\n\nGIF\n--a b-- \n",
       {{"1", "Content-Type: text/plain\n\n", ""}, {"2", "Content-Type: image/gif\n\n", "GIF"}}},
      // An attached message's end is found by the boundary lines after it.
      {"lines that start with an enclosing boundary are not its boundary lines",
       "Content-Type: multipart/mixed; boundary=B\n\n--B\nContent-Type: multipart/mixed; boundary=BB\n\n"
       "--BB\nContent-Type: message/rfc822\n\nSubject: x\n\n--BBB\n--B-\n--B x\n--B---\n--BB--\n--B--\n",
       {{"1.1", "Content-Type: message/rfc822\n\n", "Subject: x\n\n--BBB\n--B-\n--B x\n--B---"}}},
      {"a nested multipart with its parent's boundary",
       "Content-Type: multipart/mixed; boundary=B\n\n--B\nContent-Type: multipart/mixed; boundary=B\n\n"
       "--B\nContent-Type: message/rfc822\n\nSubject: x\n\nin\n--B--\n--B\nContent-Type: "
       "image/gif\n\nGIF\n--B--\n",
       {{"1.1", "Content-Type: message/rfc822\n\n", "Subject: x\n\nin"},
        {"2", "Content-Type: image/gif\n\n", "GIF"}}},
      {"the closing boundary of an enclosing multipart ends the inner one",
       "Content-Type: multipart/mixed; boundary=B\n\n--B\nContent-Type: multipart/mixed; boundary=C\n\n"
       "--C\nContent-Type: message/rfc822\n\nSubject: x\n\nin\n--B-- \t\nepilogue\n",
       {{"1.1", "Content-Type: message/rfc822\n\n", "Subject: x\n\nin"}}},
      {"a padded closing boundary at the very end, without a line end",
       "Content-Type: multipart/mixed; boundary=B\n\n--B\nContent-Type: message/rfc822\n\nSubject: "
       "x\n\nin\n--B-- ",
       {{"1", "Content-Type: message/rfc822\n\n", "Subject: x\n\nin"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(spans_of(c.raw), c.spans);
    // The expected text is widened like the message, since the spans must hold the bytes as sent:
    // the header "Content-Type: text/plain" with its empty line is 26 bytes with LF and 28 with CR
    // LF.
    std::vector<Span> wide = c.spans;
    for (auto& s : wide) {
      s.header = samples::crlf(s.header);
      s.body = samples::crlf(s.body);
    }
    EXPECT_EQ(spans_of(samples::crlf(c.raw)), wide);
  }
}

TEST(Parse, UnreadableBytesFailWithOneText) {
  // The length 9 is given because the literal holds a NUL; without it the string would end after
  // the seven letters of "garbage".
  for (const std::string& raw : {std::string(), std::string("garbage\0\xff", 9)}) {
    auto m = mime_ops::parse(raw);
    // Fatal, because the lines below read the error, which exists only when the parse has failed.
    ASSERT_FALSE(m.has_value());
    EXPECT_EQ(m.error().message(), "mensagem ilegível");
    EXPECT_TRUE(m.error().causes().empty());
  }
}

// The parse itself must succeed. Without a usable boundary the multipart has no parts, so the leaf
// list is empty rather than the root being taken for a leaf.
TEST(Parse, MultipartWithoutBoundaryKeepsItsHeaderAsWritten) {
  // Asking GMime for a missing boundary makes it write a new Content-Type header, and this one
  // (raw bytes in a parameter name) made that write allocate without bound.
  const std::string raw = "Content-Type: multipart/related; boun" + std::string(31, '\xff') +
                          "dary=\" \xb3\x88n, 1 :0+0010a b\"\n\nx\n";
  auto m = mime_ops::parse(raw);
  ASSERT_TRUE(m);
  EXPECT_TRUE(mime_ops::leaf_parts(*m).empty());
  // Values start right after the colon, hence the leading space. The 24 characters end just before
  // the first of the 31 FF bytes, enough to show that the header was not rewritten.
  EXPECT_EQ(m->root().headers().at(0).value.substr(0, 24), " multipart/related; boun");
}

// The parse reads repeated fields by the first; every repeat still shows under its own name with
// its raw value, at the top and in a part.
TEST(Parse, RepeatedFieldsKeepTheirNamesAndValues) {
  // The second top field is in lower case on purpose: the lookup has to find both spellings, while
  // the list of headers keeps the names as written. Reading the tree by the second field would
  // make the message a single text part.
  const std::string raw = samples::crlf(
      "Subject: t\nContent-Type: multipart/mixed; boundary=b\ncontent-type: text/plain\n\n--b\n"
      "Content-Type: application/pdf\nContent-Type: image/png\n\n%PDF\n--b--\n");
  auto m = mime_ops::parse(raw);
  ASSERT_TRUE(m);
  using Fields = std::vector<std::string_view>;
  // The values are raw, with the leading space and the line end. The extra parentheses keep the
  // commas inside the braces from splitting the macro's arguments.
  EXPECT_EQ(m->root().fields("Content-Type"),
            (Fields{" multipart/mixed; boundary=b\r\n", " text/plain\r\n"}));
  const auto leaves = mime_ops::leaf_parts(*m);
  ASSERT_EQ(leaves.size(), 1u);
  // The type in use comes from the first field, although the lookup below returns both.
  EXPECT_EQ(leaves[0].part.media_type().text(), "application/pdf");
  EXPECT_EQ(leaves[0].part.fields("content-type"), (Fields{" application/pdf\r\n", " image/png\r\n"}));
  std::vector<std::string> names;
  for (const auto& h : leaves[0].part.headers()) names.push_back(h.name);
  EXPECT_EQ(names, (std::vector<std::string>{"Content-Type", "Content-Type"}));
}

TEST(Parse, DecodesSubjectSenderDateAndMessageId) {
  // The sender's name is in ISO-8859-1 and the subject in UTF-8, so both must come out as UTF-8.
  // The second address has no name at all.
  const std::string raw = samples::crlf(
      "From: =?ISO-8859-1?Q?Jos=E9?= <Jose@Example.ORG>, b@example.org\n"
      "Subject: =?UTF-8?B?T2zDoQ==?= mundo\n"
      "Date: Mon, 1 Jan 2024 10:00:00 +0100\n"
      "Message-ID: <id-1@example.org>\n\nbody\n");
  auto m = mime_ops::parse(raw);
  ASSERT_TRUE(m);
  EXPECT_EQ(m->subject(), "Olá mundo");
  // The angle brackets are not part of the id.
  EXPECT_EQ(m->message_id(), "id-1@example.org");
  const auto from = m->from();
  // Fatal, since the checks below index the list.
  ASSERT_EQ(from.size(), 2u);
  EXPECT_EQ(from[0].name, "José");
  // The address keeps its capitals, unlike types and parameter keys, which are lowered.
  EXPECT_EQ(from[0].address, "Jose@Example.ORG");
  // A missing name is an empty optional, not an empty string.
  EXPECT_EQ(from[1].name, std::nullopt);
  ASSERT_TRUE(m->date());
  EXPECT_EQ(m->date()->unix_seconds, 1704099600);  // 2024-01-01 09:00 UTC
  // The sender's offset is kept beside the UTC time, in minutes: +0100 gives 60, and 10:00 local
  // is 09:00 UTC.
  EXPECT_EQ(m->date()->offset_minutes, 60);
}

TEST(DecodeParamName, DecodesRawParametersAndPrefersFilename) {
  using P = mime_ops::Params;
  struct Case {
    const char* what;
    P type, disposition;
    std::optional<std::string> name;
  };
  // The parameters are given raw, as a header parser would hand them over. Each control character
  // becomes its own "_", so CR LF gives two. Blanks between adjacent encoded words vanish: the
  // space in "fé é.txt" comes from the underscore in the second word, whereas the blanks around a
  // lone word in plain text stay. Continuations are sorted by number, so 1, 0, 3, 2 give "a", "b",
  // "c.txt", "d"; with 0 and 2 only, the value stops at "a". The lone byte E9 is read as Latin-1,
  // but C3 A9, being valid UTF-8, is left alone.
  const std::vector<Case> cases = {
      {"none", {}, {}, std::nullopt},
      {"plain name", {{"name", "a.pdf"}}, {}, "a.pdf"},
      {"filename wins", {{"name", "n.pdf"}}, {{"filename", "f.pdf"}}, "f.pdf"},
      {"encoded word", {{"name", "=?UTF-8?Q?or=C3=A7amento.xlsx?="}}, {}, "orçamento.xlsx"},
      {"RFC 2231 with charset", {}, {{"filename*", "iso-8859-1''caf%E9.txt"}}, "café.txt"},
      {"RFC 2231 continuation", {}, {{"filename*0*", "UTF-8''%C3%A1"}, {"filename*1", "b.txt"}}, "áb.txt"},
      {"blank is none", {{"name", "   "}}, {}, std::nullopt},
      {"quotes stay, control characters become _", {{"name", "a\"b\r\nc\td.txt"}}, {}, "a\"b__c_d.txt"},
      {"adjacent B words, the first padded",
       {{"name", "=?UTF-8?B?cmVsYXTDs3Jpbw==?= =?UTF-8?B?IGZpbmFsLnBkZg==?="}},
       {},
       "relatório final.pdf"},
      {"a character split across two words",
       {{"name", "=?UTF-8?B?cmVsYXTD?=\r\n =?UTF-8?B?s3Jpby5wZGY=?="}},
       {},
       "relatório.pdf"},
      {"adjacent words of two charsets",
       {{"name", "=?ISO-8859-1?Q?f=E9?= =?UTF-8?Q?_=C3=A9.txt?="}},
       {},
       "fé é.txt"},
      {"text around a word keeps its spaces", {{"name", "a =?UTF-8?Q?b?= c.txt"}}, {}, "a b c.txt"},
      {"a word that does not decode stays text",
       {{"name", "=?UTF-8?B?###?=.txt"}},
       {},
       "=?UTF-8?B?###?=.txt"},
      {"NUL in an RFC 2231 value", {}, {{"filename*", "UTF-8''a%00b.pdf"}}, "a_b.pdf"},
      {"NUL in a Q word", {{"name", "=?UTF-8?Q?a=00b.pdf?="}}, {}, "a_b.pdf"},
      {"a raw 8-bit byte is read as Latin-1", {{"name", "caf\xE9.pdf"}}, {}, "café.pdf"},
      {"raw UTF-8 stays", {{"name", "caf\xC3\xA9.pdf"}}, {}, "café.pdf"},
      {"the extended form wins over the plain one",
       {},
       {{"filename", "old.pdf"}, {"filename*", "UTF-8''new.pdf"}},
       "new.pdf"},
      {"continuations joined in number order",
       {},
       {{"filename*1", "b"}, {"filename*0", "a"}, {"filename*3", "d"}, {"filename*2", "c.txt"}},
       "abc.txtd"},
      {"a continuation gap ends the value", {}, {{"filename*0", "a"}, {"filename*2", "c"}}, "a"},
      {"an unknown charset falls back to the bytes",
       {},
       {{"filename*", "x-nonsense''caf%C3%A9.txt"}},
       "café.txt"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(mime_ops::decode_param_name(c.type, c.disposition), c.name);
  }
}

// A header's type is one value however it is spelt: comments (nested, with quoted pairs), white
// space and folding between the tokens, and case; a broken part ends what can be read.
TEST(MediaType, OneValueWhateverTheSpelling) {
  using mime_ops::Params;
  // Parameters are expected in the order written, with keys in lower case. In the second row the
  // escaped parenthesis does not close the inner comment, so the two after "one" close both levels
  // and the type follows. An unclosed comment swallows the rest, its name parameter included.
  // "name=" gives an empty value, but an unclosed quote gives no parameter. Without a subtype the
  // parameters are dropped too, and with no type at all only "/" is left.
  struct Case {
    const char* raw;
    const char* type;
    Params params;
  } cases[] = {
      {"multipart/signed (S/MIME); protocol=\"application/pkcs7-signature\"; boundary=\"b1\"",
       "multipart/signed",
       {{"protocol", "application/pkcs7-signature"}, {"boundary", "b1"}}},
      {" (a (nested \\) one)) Multipart \t/\r\n (x) SIGNED;BOUNDARY = b1 (c)",
       "multipart/signed",
       {{"boundary", "b1"}}},
      {"application/pkcs7-mime;\r\n smime-type=enveloped-data (x);\r\n\tname=\"a \\\"b\\\".p7m\"",
       "application/pkcs7-mime",
       {{"smime-type", "enveloped-data"}, {"name", "a \"b\".p7m"}}},
      // An unquoted protocol ends at its "/": the rest up to the next ";" is skipped.
      {"multipart/signed; protocol=application/pkcs7-signature; boundary=b",
       "multipart/signed",
       {{"protocol", "application"}, {"boundary", "b"}}},
      {"application/pdf; name==?UTF-8?B?YS5wZGY=?= ; x=1",
       "application/pdf",
       {{"name", "=?UTF-8?B?YS5wZGY=?="}, {"x", "1"}}},
      {"application/pdf; name=; x=\"1", "application/pdf", {{"name", ""}}},
      {"application/pdf (unclosed; name=a.pdf", "application/pdf", {}},
      {"application; name=a.pdf", "application/", {}},
      {"(only a comment)", "/", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.raw);
    const mime_ops::MediaType t = mime_ops::parse_media_type(c.raw);
    EXPECT_EQ(t.text(), c.type);
    EXPECT_EQ(t.params, c.params);
  }
  // A disposition follows the same rules as a type: the comment is dropped and both the value and
  // the key FileName come out in lower case.
  EXPECT_EQ(mime_ops::parse_field("Attachment (saved);\r\n FileName=a.pdf").value, "attachment");
  EXPECT_EQ(mime_ops::parse_field("Attachment (saved);\r\n FileName=a.pdf").params,
            (Params{{"filename", "a.pdf"}}));
  // The comment, the blanks and the line end are all removed before the name is compared, so a
  // commented Base64 is still decoded.
  EXPECT_EQ(mime_ops::parse_encoding(" Base64 (as sent)\r\n "), "base64");
  // Anything after the token makes an encoding no decoder knows, never a guess.
  EXPECT_EQ(mime_ops::parse_encoding("base64 garbage"), "base64 garbage");
  // Type and subtype handed over separately must end up in the same lower-case form as a parsed
  // header.
  EXPECT_EQ(mime_ops::media_type_of("APPLICATION", "PDF", {}).text(), "application/pdf");
}

}  // namespace

// The header block a message's bytes give and the one a server's BODY[HEADER] gives (with the
// empty line that ends it) are the same, so that the two can be compared byte for byte.
TEST(HeaderBlock, TheSameFromTheMessageAndFromTheServersHeader) {
  // The block keeps the line end of its last field and leaves out the empty line, so the first two
  // rows, a whole message and a bare header, give the same text. Without an empty line all of the
  // input is header, and an empty line at the very start means an empty block. Line ends stay as
  // they came, LF or CR LF.
  for (const auto& [raw, block] : std::vector<std::pair<std::string, std::string>>{
           {"A: 1\r\nB: 2\r\n\r\nbody\r\n", "A: 1\r\nB: 2\r\n"},
           {"A: 1\r\nB: 2\r\n\r\n", "A: 1\r\nB: 2\r\n"},
           {"A: 1\nB: 2\n\nbody\n", "A: 1\nB: 2\n"},
           {"A: 1\r\nno empty line", "A: 1\r\nno empty line"},
           {"\r\nbody", ""},
           {"\nbody", ""},
       }) {
    SCOPED_TRACE(raw);
    EXPECT_EQ(mime_ops::header_block(raw), block);
  }
}
