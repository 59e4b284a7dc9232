/*
 * Checks how the content of one part is decoded inside a whole message. Each table row gives the
 * headers and body of a second part; decode_second wraps them in a two-part multipart, parses it,
 * takes the second leaf and turns the result into an Outcome, so that decoded bytes and refusal
 * texts go through one comparison.
 */
#include "mime_ops/decode.hpp"

#include <gtest/gtest.h>

#include <string>

#include "samples.hpp"

namespace {

struct Outcome {
  bool ok;
  // The decoded bytes when ok; otherwise the refusal's text, or a short word for the step that
  // failed before decoding.
  std::string bytes_or_error;
  bool operator==(const Outcome&) const = default;
};
// GoogleTest finds this through the argument's type and uses it to print a failed comparison.
void PrintTo(const Outcome& o, std::ostream* os) {
  *os << (o.ok ? "ok [" : "error [") << o.bytes_or_error << "]";
}

// Part 2 of a two-part message whose second part has `headers` and `body`.
Outcome decode_second(const std::string& headers, const std::string& body) {
  // The headers must end with a line feed, so that the one added here makes the empty line. The
  // line end before the closing delimiter belongs to the delimiter and is not part of the body.
  const std::string raw = samples::crlf(
      "Subject: t\nContent-Type: multipart/mixed; boundary=b\n\n--b\nContent-Type: text/plain\n\nhi\n--b\n" +
      headers + "\n" + body + "\n--b--\n");
  auto m = mime_ops::parse(raw);
  if (!m) return {false, "unparsed"};
  const auto leaves = mime_ops::leaf_parts(*m);
  if (leaves.size() != 2) return {false, "leaves"};
  auto out = mime_ops::decode_content(leaves[1]);
  return out ? Outcome{true, *out} : Outcome{false, out.error().text()};
}

TEST(DecodeContent, ExactBytesOrARefusalNeverAGarbledFile) {
  const std::string pdf = "Content-Type: application/pdf\n";
  const std::string b64_bad = "a parte 2 não pode ser descodificada: o conteúdo base64 está danificado";
  const std::string qp_bad =
      "a parte 2 não pode ser descodificada: o conteúdo quoted-printable está danificado";
  struct Case {
    const char* what;
    std::string headers, body;
    Outcome expected;
  };
  // In the quoted-printable row the soft break joins "café " and "fim", the two trailing spaces
  // go, the hard break stays CR LF and =3D becomes "=". The row over two lines decodes to text
  // ending in a lone LF, so decoded bytes get no line-end conversion. YWI holds the bits of "ab"
  // but lacks its pad, and is refused rather than completed.
  const std::vector<Case> cases = {
      {"no encoding", pdf, "%PDF\nline", {true, "%PDF\r\nline"}},
      {"8bit", pdf + "Content-Transfer-Encoding: 8bit\n", "caf\xC3\xA9", {true, "caf\xC3\xA9"}},
      {"base64 over lines",
       pdf + "Content-Transfer-Encoding: base64\n",
       "JVBERi0x\nLjQK",
       {true, "%PDF-1.4\n"}},
      {"base64 with padding, in capitals", pdf + "Content-Transfer-Encoding: BASE64\n", "YWI=", {true, "ab"}},
      {"base64 with two pads", pdf + "Content-Transfer-Encoding: base64\n", "YQ==", {true, "a"}},
      {"base64 without padding", pdf + "Content-Transfer-Encoding: base64\n", "YWI", {false, b64_bad}},
      {"base64 with trailing garbage",
       pdf + "Content-Transfer-Encoding: base64\n",
       "YWI=\nxyz!",
       {false, b64_bad}},
      {"base64 with data after the pad",
       pdf + "Content-Transfer-Encoding: base64\n",
       "YQ==YWJj",
       {false, b64_bad}},
      {"base64 with a foreign character",
       pdf + "Content-Transfer-Encoding: base64\n",
       "YW*j",
       {false, b64_bad}},
      {"quoted encoding name",
       pdf + "Content-Transfer-Encoding: \"Base64\"\n",
       "YWI=",
       {false, "a parte 2 não pode ser descodificada: codificação desconhecida: \"base64\""}},
      {"uuencode",
       pdf + "Content-Transfer-Encoding: x-uuencode\n",
       "begin 644 a\n`\nend",
       {false, "a parte 2 não pode ser descodificada: codificação desconhecida: x-uuencode"}},
      {"quoted-printable",
       pdf + "Content-Transfer-Encoding: quoted-printable\n",
       "caf=C3=A9 =\nfim  \nx=3D1",
       {true, "café fim\r\nx=1"}},
      {"quoted-printable with a broken escape",
       pdf + "Content-Transfer-Encoding: quoted-printable\n",
       "a=ZZb",
       {false, qp_bad}},
      {"two encodings: the first counts",
       pdf + "Content-Transfer-Encoding: base64\nContent-Transfer-Encoding: 7bit\n",
       "YWI=",
       {true, "ab"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(decode_second(c.headers, c.body), c.expected);
  }
}

}  // namespace
