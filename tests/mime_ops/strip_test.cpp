/*
 * Checks how attachments are cut out of raw mail: strip_parts takes the message text and a list of
 * requests, each with a part id, an optional expected name and a note, and gives back a new
 * message or an error. The small tests build the expected bytes themselves, with `replacement` for
 * the text left in place of the part and `spliced` to set it between the untouched bytes. Others
 * parse the result again and compare its leaves with those of the input. The last two walk tables
 * of messages made elsewhere, one request per call, where each leaf's entry says whether it must
 * be cut or refused and with what reason.
 */
#include "mime_ops/strip.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "hostile.hpp"
#include "mime_ops/decode.hpp"
#include "mime_ops/leaf_parts.hpp"
#include "samples.hpp"
#include "sealed.hpp"

namespace {

using mime_ops::StripRequest;

// The double `eol` after the name ends the header and adds the empty line before the body. The
// note then ends its own line, and the line break that belongs to the next boundary follows from
// the kept bytes, so a result reads note, empty line, boundary.
std::string replacement(const std::string& name, const std::string& note, const std::string& eol) {
  return "Content-Type: text/plain; charset=utf-8" + eol + "Content-Disposition: inline" + eol +
         "Content-Transfer-Encoding: 8bit" + eol + "X-Molvara-Removed: \"" + name + "\"" + eol + eol + note +
         eol;
}

// `raw` with [from, to) replaced: the bytes a correct cut must give.
std::string spliced(const std::string& raw, std::string_view from, std::string_view to,
                    const std::string& with) {
  // The first match counts, so `from` must not occur earlier than the part to cut.
  const std::size_t start = raw.find(from);
  // Searched from `start` on, so the same boundary line before the part is not taken for its end.
  const std::size_t end = raw.find(to, start);
  EXPECT_NE(start, std::string::npos);
  EXPECT_NE(end, std::string::npos);
  return raw.substr(0, start) + with + raw.substr(end);
}

// Part 2 has its name in Content-Type and part 3 in Content-Disposition, so both sources of a name
// are used. All lines end in LF.
const std::string three_parts =
    "Subject: three\nContent-Type: multipart/mixed; boundary=\"sep\"\n\n--sep\n"
    "Content-Type: text/plain\n\nbody\n--sep\nContent-Type: application/pdf; name=\"b.pdf\"\n\nPDF\n--sep\n"
    "Content-Type: application/zip\nContent-Disposition: attachment; filename=\"c.zip\"\n\nZIP\n--sep--\n";

TEST(StripParts, ReplacesOnlyThePartKeepingEveryOtherByte) {
  for (const std::string eol : {"\r\n", "\n"}) {
    SCOPED_TRACE(eol.size() == 2 ? "CR LF" : "LF");
    const std::string raw = eol.size() == 2 ? samples::crlf(samples::text_and_pdf) : samples::text_and_pdf;
    // The requested name differs from a.pdf in case and by a trailing space and is still accepted;
    // the marker then carries the message's own spelling, not the request's.
    auto out = mime_ops::strip_parts(raw, {StripRequest{"2", "A.PDF ", "Removido em 2024-01-01"}});
    ASSERT_TRUE(out) << out.error().text();
    // The end pattern starts with `eol` because the line break before a boundary line belongs to
    // the boundary and must survive the cut.
    EXPECT_EQ(*out, spliced(raw, "Content-Type: application/pdf", eol + "--sep--",
                            replacement("a.pdf", "Removido em 2024-01-01", eol)));
  }
}

TEST(StripParts, OneCrLfAnywhereMakesTheReplacementUseCrLf) {
  std::string raw = samples::text_and_pdf;
  // 14 is the length of the text with its LF, so this one line gets CR LF and the rest of the
  // sample stays as it was.
  raw.replace(raw.find("See the file.\n"), 14, "See the file.\r\n");
  auto out = mime_ops::strip_parts(raw, {StripRequest{"2", std::nullopt, "n"}});
  ASSERT_TRUE(out) << out.error().text();
  // Only the inserted text changes its line ends: the boundary after it is still expected with the
  // bare LF it had.
  EXPECT_EQ(*out,
            spliced(raw, "Content-Type: application/pdf", "\n--sep--", replacement("a.pdf", "n", "\r\n")));
}

TEST(StripParts, CutsInMessageOrderWhateverTheRequestOrder) {
  // Part 3 is asked for before part 2. Offsets taken from the input would no longer fit if a cut
  // of another length had already moved the later bytes.
  auto out =
      mime_ops::strip_parts(three_parts, {StripRequest{"3", "c.zip", "z"}, StripRequest{"2", "b.pdf", "p"}});
  ASSERT_TRUE(out) << out.error().text();
  std::string expected =
      spliced(three_parts, "Content-Type: application/zip", "\n--sep--", replacement("c.zip", "z", "\n"));
  // Part 2 ends at the separator line, not at the closing one; ending at "\n--sep--" would also
  // take part 3 away.
  expected = spliced(expected, "Content-Type: application/pdf", "\n--sep\n", replacement("b.pdf", "p", "\n"));
  EXPECT_EQ(*out, expected);
}

TEST(StripParts, ReplacesWholeAttachedMessagesAndNestedLeaves) {
  const std::string raw = samples::crlf(samples::mixed_tree);
  auto before = mime_ops::parse(raw);
  ASSERT_TRUE(before);
  // Part 3 is named in its request, while 4.2 is asked for by id alone; the markers checked below
  // show that both get a name.
  auto out = mime_ops::strip_parts(
      raw, {StripRequest{"3", "mensagem-encaminhada-3.eml", "m"}, StripRequest{"4.2", std::nullopt, "m2"}});
  ASSERT_TRUE(out) << out.error().text();
  auto after = mime_ops::parse(*out);
  ASSERT_TRUE(after);
  const auto old_leaves = mime_ops::leaf_parts(*before);
  const auto new_leaves = mime_ops::leaf_parts(*after);
  // The loop indexes both lists with one counter, so it needs equal sizes. A cut part remains a
  // leaf under its old id, which keeps the ids after it unchanged.
  ASSERT_EQ(new_leaves.size(), old_leaves.size());
  for (std::size_t i = 0; i < new_leaves.size(); ++i) {
    SCOPED_TRACE(new_leaves[i].id);
    // Each message has its own offsets, since a replacement of another length shifts what follows
    // it; the kept leaves are therefore compared by content, header included.
    const auto o = old_leaves[i].part.offsets();
    const auto n = new_leaves[i].part.offsets();
    const bool cut = new_leaves[i].id == "3" || new_leaves[i].id == "4.2";
    EXPECT_EQ(new_leaves[i].part.has_header("x-molvara-removed"), cut);
    if (!cut) {
      EXPECT_EQ(out->substr(n.header_start, n.end - n.header_start),
                raw.substr(o.header_start, o.end - o.header_start));
    }
  }
  EXPECT_NE(out->find("X-Molvara-Removed: \"mensagem-encaminhada-3.eml\"\r\n\r\nm\r\n\r\n--B\r\n"),
            std::string::npos);
  EXPECT_NE(out->find("X-Molvara-Removed: \"mensagem-encaminhada-4-2.eml\"\r\n\r\nm2\r\n\r\n--D--"),
            std::string::npos)
      << *out;
}

TEST(StripParts, MarkerHeaderAndNoteStayOneLine) {
  // The encoded file name decodes to x, CR, LF, "X-Evil: 1", a double quote, byte 01, U+0085 and
  // ".pdf". Copied as it is, the line break would start a new header.
  const std::string raw = samples::crlf(
      "Subject: s\nContent-Type: multipart/mixed; boundary=b\n\n--b\nContent-Type: text/plain\n\nt\n"
      "--b\nContent-Type: application/pdf\nContent-Disposition: attachment;\n"
      " filename*=UTF-8''x%0D%0AX-Evil%3A%201%22%01%C2%85.pdf\n\nPDF\n--b--\n");
  auto out = mime_ops::strip_parts(raw, {StripRequest{"2", std::nullopt, "line one\r\nline two\nthree"}});
  ASSERT_TRUE(out) << out.error().text();
  // CR and LF become one underscore each, and the quote, byte 01 and U+0085 give the other three,
  // so the two bytes of U+0085 count as one character. In the note CR and LF turn into a space
  // each, hence the two spaces after "line one".
  EXPECT_NE(
      out->find("X-Molvara-Removed: \"x__X-Evil: 1___.pdf\"\r\n\r\nline one  line two three\r\n\r\n--b--"),
      std::string::npos)
      << *out;
  auto after = mime_ops::parse(*out);
  ASSERT_TRUE(after);
  for (const auto& h : mime_ops::leaf_parts(*after)[1].part.headers()) EXPECT_NE(h.name, "X-Evil");
}

TEST(StripParts, RefusesWithTheReasonAndChangesNothing) {
  const std::string pdf = samples::crlf(samples::text_and_pdf);
  const std::string tree = samples::crlf(samples::mixed_tree);
  struct Case {
    std::string raw;
    std::vector<StripRequest> requests;
    std::string error;
  };
  // The texts are compared whole, so a reworded message must be changed here too. Part 3.1 is not
  // found because an attached message counts as one leaf, without ids for what it holds. In the
  // last row the note closes the multipart early: the text and the replaced part remain, 2 leaves
  // instead of 3.
  const std::vector<Case> cases = {
      {pdf, {}, "nenhum anexo pedido"},
      {"", {{"2", std::nullopt, "n"}}, "mensagem ilegível"},
      {"Subject: s\nContent-Type: application/pdf\n\n%PDF\n",
       {{"1", std::nullopt, "n"}},
       "a mensagem não é multipart: o anexo é o próprio corpo e não pode ser removido sem apagar o e-mail"},
      {pdf, {{"9", std::nullopt, "n"}}, "parte 9 não encontrada"},
      {tree, {{"3.1", std::nullopt, "n"}}, "parte 3.1 não encontrada"},
      {pdf, {{"1", std::nullopt, "n"}}, "a parte 1 é o texto do e-mail, não um anexo"},
      {pdf,
       {{"2", " B.pdf", "n"}},
       "a parte 2 chama-se \"a.pdf\" e não \" B.pdf\": a mensagem mudou desde a análise"},
      {pdf, {{"2", std::nullopt, "n"}, {"2", std::nullopt, "n"}}, "partes sobrepostas no pedido"},
      // The first failing request decides, before any later one is looked at.
      {pdf,
       {{"1", std::nullopt, "n"}, {"9", std::nullopt, "n"}},
       "a parte 1 é o texto do e-mail, não um anexo"},
      // A note that reads as the closing boundary swallows the parts after it.
      {three_parts, {{"2", std::nullopt, "--sep--"}}, "a estrutura mudou (3 partes antes, 2 depois)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error);
    auto out = mime_ops::strip_parts(c.raw, c.requests);
    ASSERT_FALSE(out.has_value());
    EXPECT_EQ(out.error().text(), c.error);
  }
}

// A part whose header block meets the next boundary line without its empty line has no body:
// the cut stops before that boundary line, which stays with everything after it.
TEST(StripParts, HeadersOnlyPartKeepsTheBoundaryAfterIt) {
  // `from` and `to` mark the expected cut in the raw text, and `name` is what the marker must
  // show. In the nested case the cut has to stop at the inner "--r--", before the outer boundary.
  struct Case {
    const char* what;
    std::string raw;
    StripRequest request;
    const char* from;
    const char* to;
    const char* name;
  } cases[] = {
      {"last part, then the closing boundary and an epilogue",
       "Subject: a\nContent-Type: multipart/mixed; boundary=s\n\n--s\nContent-Type: text/plain\n\nt\n"
       "--s\nContent-Type: application/pdf; name=a.pdf\n--s--\nepilogue\n",
       {"2", "a.pdf", "n"},
       "Content-Type: application/pdf",
       "\n--s--",
       "a.pdf"},
      {"first part, then another",
       "Subject: a\nContent-Type: multipart/mixed; boundary=s\n\n--s\nContent-Type: application/pdf; "
       "name=a.pdf\n--s\nContent-Type: text/plain\n\nt\n--s--\n",
       {"1", "a.pdf", "n"},
       "Content-Type: application/pdf",
       "\n--s\n",
       "a.pdf"},
      {"last part of a nested multipart",
       "Subject: a\nContent-Type: multipart/mixed; boundary=s\n\n--s\nContent-Type: multipart/related; "
       "boundary=r\n"
       "\n--r\nContent-Type: text/html\n\nh\n--r\nContent-Type: image/png; name=i.png\n--r--\n\n--s\n"
       "Content-Type: application/zip; name=z.zip\n\nZIP\n--s--\n",
       {"1.2", "i.png", "n"},
       "Content-Type: image/png",
       "\n--r--",
       "i.png"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto out = mime_ops::strip_parts(c.raw, {c.request});
    ASSERT_TRUE(out) << out.error().text();
    EXPECT_EQ(*out, spliced(c.raw, c.from, c.to, replacement(c.name, "n", "\n")));
  }
}

// Every leaf of every hostile message, asked for by the name the index gave it: cut out with every
// other byte kept, or refused with the reason of the table.
TEST(StripParts, HostileMessagesPartByPart) {
  for (const auto& c : hostile::cases()) {
    for (const auto& leaf : c.leaves) {
      SCOPED_TRACE(c.what + ", part " + leaf.id);
      // Each leaf is cut from the untouched message in a call of its own, so one result cannot
      // affect the next.
      auto out = mime_ops::strip_parts(c.raw, {{leaf.id, leaf.name, "n"}});
      if (leaf.strip_error) {
        ASSERT_FALSE(out) << *out;
        EXPECT_EQ(out.error().text(), *leaf.strip_error);
        continue;
      }
      ASSERT_TRUE(out) << out.error().text();
      auto parsed = mime_ops::parse(c.raw);
      ASSERT_TRUE(parsed);
      mime_ops::Offsets o;
      // The expected cut comes from the parser's offsets, because a text search could hit the
      // wrong place in messages like these.
      for (const auto& l : mime_ops::leaf_parts(*parsed))
        if (l.id == leaf.id) o = l.part.offsets();
      std::string marked = leaf.name;  // the marker header holds no double quote
      std::replace(marked.begin(), marked.end(), '"', '_');
      // CR LF is fixed here, so a table message with a leaf that may be cut must contain at least
      // one CR LF.
      EXPECT_EQ(*out,
                c.raw.substr(0, o.header_start) + replacement(marked, "n", "\r\n") + c.raw.substr(o.end));
    }
  }
}

// Every leaf of every signed or encrypted message, whatever form its headers take: refused with
// the reason of the table (the message, untouched, still verifies), or, for the outer message's own
// attachment beside an attached signed message, cut out with the attached signature still valid.
// Saving any of them works.
TEST(StripParts, SealedMessagesKeepEverySignedOrEncryptedPart) {
  // Must outlive the loop: its temporary folder with the key is removed with it, and the checks
  // need that key.
  sealed::Keys keys;
  for (const auto& c : keys.cases()) {
    SCOPED_TRACE(c.what);
    // The message must check out before any cut, or the same check on the result would prove
    // nothing.
    EXPECT_TRUE(keys.checks_out(c, c.raw));
    auto parsed = mime_ops::parse(c.raw);
    ASSERT_TRUE(parsed);
    // Goes through the leaves the parser finds, not those of the table, so a leaf the table leaves
    // out is decoded too.
    for (const auto& leaf : mime_ops::leaf_parts(*parsed))
      EXPECT_TRUE(mime_ops::decode_content(leaf)) << leaf.id;
    for (const auto& leaf : c.leaves) {
      SCOPED_TRACE("part " + leaf.id);
      auto out = mime_ops::strip_parts(c.raw, {{leaf.id, leaf.name, "n"}});
      if (leaf.strip_error) {
        // EXPECT lets the remaining leaves run after a wrong cut, so the error may only be read
        // behind the test that there is one.
        EXPECT_FALSE(out) << "cut";
        if (!out) {
          EXPECT_EQ(out.error().text(), *leaf.strip_error);
        }
        continue;
      }
      ASSERT_TRUE(out) << out.error().text();
      // The name is searched for unchanged, so a leaf that may be cut needs a name without
      // characters the marker replaces, such as a double quote.
      EXPECT_NE(out->find("X-Molvara-Removed: \"" + leaf.name + "\""), std::string::npos);
      EXPECT_TRUE(keys.checks_out(c, *out));
      if (!c.kept.empty()) {
        // Compares bytes directly, which also covers PGP messages, for which `checks_out` has no
        // key to verify with.
        EXPECT_NE(out->find(c.kept), std::string::npos) << "the signed content or its signature changed";
      }
    }
  }
}

}  // namespace
