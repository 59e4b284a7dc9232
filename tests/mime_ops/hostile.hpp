/*
 * Supplies a table of raw messages together with the leaves expected from each. The table is built
 * anew on each call of cases(): most rows pass one part to with_part, which puts it after a plain
 * text part, and the rows that need another tree write the whole message and convert its line ends
 * themselves. The expected leaves carry both the reading of the part (number, type, name) and the
 * outcome of trying to strip it, so one row serves tests of either. The shared refusal texts and
 * the text leaf are constants that the rows copy.
 */
#pragma once
// Small hostile but plausible messages, one per way a name or a tree has come out wrong, with the
// leaves every path must agree on: the server's BODYSTRUCTURE, the raw parse and the index rows.
// Shared by the test against Dovecot and the strip tests.
#include <optional>
#include <string>
#include <vector>

#include "samples.hpp"

namespace hostile {

// Rows fill this by position, so the order of the fields matters. A row that stops after the name
// leaves strip_error empty, which means the strip is expected to succeed.
struct Leaf {
  // The IMAP part number. A multipart takes a number but is no leaf itself: a mixed part inside a
  // signed message is 1, and its children are 1.1 and 1.2.
  std::string id;
  // The slash stays even when the header gives no subtype, so "application" alone is expected as
  // "application/".
  std::string mime;  // type/subtype in lower case
  // When the part gives no usable name this is a made one: "anexo-", the number with dashes for
  // dots, and an ending taken from the subtype, as in anexo-1-1.plain. Without a subtype the
  // ending is "bin", and an attached message becomes mensagem-encaminhada-1.eml.
  std::string name;  // the file name both paths give
  // The strip of this leaf: refused with this text, or (none) done.
  std::optional<std::string> strip_error = std::nullopt;
};

struct Case {
  std::string what;
  std::string raw;  // CR LF line ends
  // In part order, multiparts left out.
  std::vector<Leaf> leaves;
};

// The part number is inside the text, so this fits leaf 1 only; the digest row spells out its own
// text for part 2.
inline const std::string kBodyText = "a parte 1 é o texto do e-mail, não um anexo";
inline const std::string kSigned =
    "a mensagem está assinada digitalmente: remover o anexo invalidaria a assinatura";

// multipart/mixed of a text part and `second` (its headers, an empty line and a body, LF ends).
inline std::string with_part(const std::string& second) {
  // The second part must bring its own empty line between headers and body. The line end added
  // before the closing delimiter belongs to that delimiter, so a body given as "%PDF" stays four
  // bytes long. The 8-bit bytes in some names are put in as they are, not as UTF-8.
  return samples::crlf(
      "Subject: t\nMIME-Version: 1.0\nContent-Type: multipart/mixed; boundary=b\n\n--b\n"
      "Content-Type: text/plain\n\nhi\n--b\n" +
      second + "\n--b--\n");
}

// Copies kBodyText, so it has to be defined after it. It fits the rows where the first part is
// refused as the message's text; where a signature covers the whole message that refusal comes
// first, and those rows write out leaf 1 with kSigned instead.
inline const Leaf kText{"1", "text/plain", "anexo-1.plain", kBodyText};

// How far a refusal reaches differs by row. A second Content-Type inside a part blocks that leaf
// alone and leaf 1 keeps its usual text, but at the top of the message it blocks all leaves. A
// second Content-Disposition blocks nothing. A signature part blocks its neighbour too, while the
// lone pgp-encrypted part blocks only itself. A text part is refused as body text when it has no
// disposition, as in the digest, and may be stripped when it is marked as an attachment.
inline std::vector<Case> cases() {
  // In the split-character row the first word decodes to "relat" and the byte C3, the second to B3
  // and "rio.pdf"; only the joined bytes C3 B3 make "ó", so words must be joined before the
  // charset is applied. NUL and tab each become "_", while a fold inside quotes leaves just its
  // space. Parameter syntax decides other names: name=a/b.pdf ends at the slash and gives "a",
  // whereas a bare "foo" or an unclosed quote loses the name, and anexo-2.pdf is made instead.
  return {
      {"adjacent B words, the first with padding",
       with_part("Content-Type: application/pdf;\n name=\"=?UTF-8?B?cmVsYXTDs3Jpbw==?= "
                 "=?UTF-8?B?IGZpbmFsLnBkZg==?=\"\n\n%PDF"),
       {kText, {"2", "application/pdf", "relatório final.pdf"}}},
      {"a character split across two words",
       with_part("Content-Type: application/pdf; name=\"=?UTF-8?B?cmVsYXTD?= "
                 "=?UTF-8?B?s3Jpby5wZGY=?=\"\n\n%PDF"),
       {kText, {"2", "application/pdf", "relatório.pdf"}}},
      {"NUL in an RFC 2231 name",
       with_part("Content-Type: application/pdf\nContent-Disposition: "
                 "attachment; filename*=UTF-8''a%00b.pdf\n\n%PDF"),
       {kText, {"2", "application/pdf", "a_b.pdf"}}},
      {"NUL in a Q-encoded name",
       with_part("Content-Type: application/pdf; name=\"=?UTF-8?Q?a=00b.pdf?=\"\n\n%PDF"),
       {kText, {"2", "application/pdf", "a_b.pdf"}}},
      {"a tab in a name",
       with_part("Content-Type: application/pdf; name=\"a\tb.pdf\"\n\n%PDF"),
       {kText, {"2", "application/pdf", "a_b.pdf"}}},
      {"quotes inside a name",
       with_part("Content-Type: application/pdf; name=\"say \\\"hi\\\".pdf\"\n\n%PDF"),
       {kText, {"2", "application/pdf", "say \"hi\".pdf"}}},
      {"a folded name",
       with_part("Content-Type: application/pdf;\n name=\"long\n name.pdf\"\n\n%PDF"),
       {kText, {"2", "application/pdf", "long name.pdf"}}},
      {"an unquoted encoded word",
       with_part("Content-Type: application/pdf; name==?UTF-8?B?YS5wZGY=?=\n\n%PDF"),
       {kText, {"2", "application/pdf", "a.pdf"}}},
      {"RFC 2231 continuations, extended then plain",
       with_part("Content-Type: application/pdf\nContent-Disposition: "
                 "attachment;\n filename*0*=UTF-8''rel%C3%A1t;\n filename*1=\"orio.pdf\"\n\n%PDF"),
       {kText, {"2", "application/pdf", "relátorio.pdf"}}},
      {"a raw 8-bit byte in a name",
       with_part("Content-Type: application/pdf; name=\"caf\xE9.pdf\"\n\n%PDF"),
       {kText, {"2", "application/pdf", "café.pdf"}}},
      {"the first of two names with one key in two cases",
       with_part("Content-Type: application/pdf; NAME=\"x.pdf\"; name=\"y.pdf\"\n\n%PDF"),
       {kText, {"2", "application/pdf", "x.pdf"}}},
      {"no Content-Type",
       with_part("Content-Disposition: attachment\n\nplain"),
       {kText, {"2", "text/plain", "anexo-2.plain"}}},
      {"a Content-Type without subtype",
       with_part("Content-Type: application\nContent-Disposition: attachment\n\nx"),
       {kText, {"2", "application/", "anexo-2.bin"}}},
      // Named and typed by the first; never cut, since a reader may take the second.
      {"two Content-Type fields: the first counts",
       with_part("Content-Type: application/pdf; name=\"a.pdf\"\nContent-Type: "
                 "image/png; name=\"b.png\"\n\n%PDF"),
       {kText, {"2", "application/pdf", "a.pdf", kSigned}}},
      {"two Content-Disposition fields: the first counts",
       with_part("Content-Type: application/pdf\nContent-Disposition: attachment; filename=a.pdf\n"
                 "Content-Disposition: inline; filename=b.pdf\n\n%PDF"),
       {kText, {"2", "application/pdf", "a.pdf"}}},
      {"two Content-Type fields at the top: the tree is the first's",
       samples::crlf("Subject: t\nContent-Type: multipart/mixed; boundary=b\nContent-Type: text/plain\n\n"
                     "--b\nContent-Type: text/plain\n\nhi\n--b\nContent-Type: image/png\n\nPNG\n--b--\n"),
       {{"1", "text/plain", "anexo-1.plain", kSigned}, {"2", "image/png", "anexo-2.png", kSigned}}},
      {"a digest's parts are messages by default",
       samples::crlf("Subject: t\nContent-Type: multipart/digest; boundary=b\n\n--b\n\nFrom: a@b.c\nSubject: "
                     "in\n\nhi\n--b\nContent-Type: text/plain\n\nt\n--b--\n"),
       {{"1", "message/rfc822", "mensagem-encaminhada-1.eml"},
        {"2", "text/plain", "anexo-2.plain", "a parte 2 é o texto do e-mail, não um anexo"}}},
      {"an S/MIME signed message",
       samples::crlf("Subject: t\nMIME-Version: 1.0\nContent-Type: multipart/signed; "
                     "protocol=\"application/pkcs7-signature\"; micalg=sha-256; boundary=s\n\n--s\n"
                     "Content-Type: multipart/mixed; boundary=m\n\n--m\nContent-Type: text/plain\n\nhi\n--m\n"
                     "Content-Type: application/pdf; name=a.pdf\n\n%PDF\n--m--\n\n--s\n"
                     "Content-Type: application/pkcs7-signature; name=smime.p7s\n\nSIG\n--s--\n"),
       {{"1.1", "text/plain", "anexo-1-1.plain", kSigned},
        {"1.2", "application/pdf", "a.pdf", kSigned},
        {"2", "application/pkcs7-signature", "smime.p7s", kSigned}}},
      {"a comment after the type",
       with_part("Content-Type: application/pdf (scanned); name=a.pdf\n\n%PDF"),
       {kText, {"2", "application/pdf", "a.pdf"}}},
      {"comments and white space around the slash, mixed case",
       with_part("Content-Type: (x) Application (y) / (z) PDF ;\n Name = \"a.pdf\" (w)\n\n%PDF"),
       {kText, {"2", "application/pdf", "a.pdf"}}},
      {"a comment in the disposition",
       with_part("Content-Type: application/pdf\nContent-Disposition: attachment (saved); filename=a.pdf "
                 "(x)\n\n%PDF"),
       {kText, {"2", "application/pdf", "a.pdf"}}},
      {"a parameter without a value hides the one after it",
       with_part("Content-Type: application/pdf; foo; name=a.pdf\n\n%PDF"),
       {kText, {"2", "application/pdf", "anexo-2.pdf"}}},
      {"a slash ends an unquoted value",
       with_part("Content-Type: application/pdf; name=a/b.pdf\n\n%PDF"),
       {kText, {"2", "application/pdf", "a"}}},
      {"an unquoted 8-bit name",
       with_part("Content-Type: application/pdf; name=caf\xE9.pdf\n\n%PDF"),
       {kText, {"2", "application/pdf", "café.pdf"}}},
      {"an unclosed quote drops its parameter",
       with_part("Content-Type: application/pdf; name=\"a.pdf\n\n%PDF"),
       {kText, {"2", "application/pdf", "anexo-2.pdf"}}},
      {"PGP/MIME's control part outside an encrypted entity",
       with_part("Content-Type: application/pgp-encrypted\n\nVersion: 1"),
       {kText,
        {"2", "application/pgp-encrypted", "anexo-2.pgp-encrypted",
         "a mensagem está cifrada: remover o anexo apagaria o conteúdo cifrado"}}},
      // Two parts, the second a signature: a signed message as a gateway rewrites it, the text
      // kept with it.
      {"a signature part outside a signed entity",
       with_part("Content-Type: application/pgp-signature; name=signature.asc\n\nSIG"),
       {{"1", "text/plain", "anexo-1.plain", kSigned},
        {"2", "application/pgp-signature", "signature.asc", kSigned}}},
      // Named as signatures are, but their content is none: an OpenPGP key as Thunderbird names it
      // (sent as octet-stream) and a text called signature.txt.
      {"an OpenPGP key and a signature.txt beside a PDF",
       samples::crlf("Subject: t\nMIME-Version: 1.0\nContent-Type: multipart/mixed; boundary=b\n\n--b\n"
                     "Content-Type: text/plain\n\nhi\n--b\nContent-Type: application/octet-stream; "
                     "name=\"OpenPGP_0x3F2A9B1C.asc\"\nContent-Disposition: attachment; "
                     "filename=\"OpenPGP_0x3F2A9B1C.asc\"\n\n-----BEGIN PGP PUBLIC KEY BLOCK-----\n\n"
                     "xsBNBGVh\n-----END PGP PUBLIC KEY BLOCK-----\n\n--b\nContent-Type: text/plain; "
                     "name=signature.txt\nContent-Disposition: attachment; filename=signature.txt\n\n"
                     "-- \nAna Sousa\n--b\nContent-Type: application/pdf; name=a.pdf\n\n%PDF\n--b--\n"),
       {kText,
        {"2", "application/octet-stream", "OpenPGP_0x3F2A9B1C.asc"},
        {"3", "text/plain", "signature.txt"},
        {"4", "application/pdf", "a.pdf"}}},
  };
}

}  // namespace hostile
