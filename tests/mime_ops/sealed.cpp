#include "sealed.hpp"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <stdexcept>
#include <tuple>
#include <utility>

#include "mime_ops/decode.hpp"
#include "mime_ops/leaf_parts.hpp"
#include "samples.hpp"
#include "util/base64.hpp"

namespace sealed {
namespace {

using hostile::kBodyText;
using hostile::kSigned;
using hostile::Leaf;

// What is signed: a text and a PDF.
const std::string kContent = samples::crlf(
    "Content-Type: multipart/mixed; boundary=m\n\n--m\nContent-Type: text/plain\n\nsee the file\n--m\n"
    "Content-Type: application/pdf; name=a.pdf\nContent-Transfer-Encoding: base64\n\nJVBERi0xLjQK\n--m--\n");

// A signed text that quotes a line of the boundary that encloses it where it is sent ("x").
const std::string kQuoting = samples::crlf(
    "Content-Type: multipart/mixed; boundary=m\n\n--m\nContent-Type: text/plain\n\nas the list sent it:\n"
    "--x\nContent-Type: application/pdf; name=quoted.pdf\n\nJVBERi0xLjQK\n--m\n"
    "Content-Type: application/pdf; name=a.pdf\nContent-Transfer-Encoding: base64\n\nJVBERi0xLjQK\n--m--\n");

std::vector<Leaf> detached_leaves(const std::string& signature_type) {
  return {{"1.1", "text/plain", "anexo-1-1.plain", kSigned},
          {"1.2", "application/pdf", "a.pdf", kSigned},
          {"2", signature_type, "smime.p7s", kSigned}};
}

// Every LF that has no CR before it gets one (openssl ends its Base64 lines with LF alone).
std::string crlf_only(std::string_view in) {
  std::string out;
  out.reserve(in.size() + in.size() / 32);
  for (std::size_t i = 0; i < in.size(); ++i) {
    if (in[i] == '\n' && (i == 0 || in[i - 1] != '\r')) out += '\r';
    out += in[i];
  }
  return out;
}

void replace_once(std::string& s, std::string_view from, std::string_view to) {
  const std::size_t at = s.find(from);
  if (at == std::string::npos) throw std::runtime_error("not in the message: " + std::string(from));
  s.replace(at, from.size(), to);
}

// Base64 in lines of 76, each ended by CR LF.
std::string base64_lines(std::string_view bytes) {
  const std::string flat = util::base64(bytes);
  std::string out;
  for (std::size_t i = 0; i < flat.size(); i += 76) out += flat.substr(i, 76) + "\r\n";
  return out;
}

// An attached message's body in base64, ended by an empty line. (Dovecot reads the base64 text as
// the attached message's header block, which would then take the boundary's line end as its own
// empty line: BODY[n] would end one line end later than the part does.)
std::string base64_message(std::string_view message) { return base64_lines(message) + "\r\n"; }

// Quoted-printable of CR LF text: each CR LF a hard line break; "=", control and 8-bit bytes and
// white space before a line end escaped; lines longer than 76 broken softly.
std::string quoted_printable(std::string_view text) {
  static constexpr char hex[] = "0123456789ABCDEF";
  std::string out;
  std::size_t column = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (text.substr(i, 2) == "\r\n") {
      out += "\r\n";
      ++i;
      column = 0;
      continue;
    }
    const bool before_eol = i + 1 == text.size() || text[i + 1] == '\r';
    const bool escaped =
        c == '=' || c > 126 || (c < 32 && c != '\t') || ((c == ' ' || c == '\t') && before_eol);
    const std::string piece = escaped ? std::string{'=', hex[c >> 4], hex[c & 15]} : std::string(1, text[i]);
    if (column + piece.size() > 75) {
      out += "=\r\n";
      column = 0;
    }
    out += piece;
    column += piece.size();
  }
  return out;
}

// The boundary="..." of a message's top Content-Type.
std::string boundary_of(const std::string& message) {
  const std::size_t b = message.find("boundary=\"") + 10;
  return message.substr(b, message.find('"', b) - b);
}

// multipart/mixed of a text, `part` (its headers, an empty line and its body, CR LF ends), and the
// outer message's own PDF, with the boundary `b`.
std::string beside(const std::string& subject, const std::string& part, const std::string& b = "x") {
  return samples::crlf("Subject: " + subject +
                       "\nMIME-Version: 1.0\nContent-Type: multipart/mixed; boundary=" + b + "\n\n--" + b +
                       "\nContent-Type: text/plain\n\nforwarded\n--" + b + "\n") +
         part +
         samples::crlf("\n--" + b +
                       "\nContent-Type: application/pdf; name=outer.pdf\n"
                       "Content-Transfer-Encoding: base64\n\nJVBERi0xLjQK\n--" +
                       b + "--\n");
}

// `message` attached beside a text and a PDF, with the extra part headers `headers` (CR LF ended)
// and written as `body`.
std::string attached(const std::string& subject, const std::string& headers, const std::string& body,
                     const std::string& b = "x", const std::string& type = "message/rfc822") {
  return beside(subject, "Content-Type: " + type + "\r\n" + headers + "\r\n" + body, b);
}

// `message` wrapped in `levels` plain attached messages, one inside the other.
std::string nested(std::string message, int levels) {
  for (int i = 0; i < levels; ++i)
    message = "Subject: level " + std::to_string(i) + "\r\nContent-Type: message/rfc822\r\n\r\n" + message;
  return message;
}

// The leaves of `beside`: the text, the middle part's own leaves, the PDF that may go.
std::vector<Leaf> beside_leaves(std::vector<Leaf> middle) {
  middle.insert(middle.begin(), {"1", "text/plain", "anexo-1.plain", kBodyText});
  middle.push_back({"3", "application/pdf", "outer.pdf"});
  return middle;
}

Leaf attached_leaf(const std::string& refusal) {
  return {"2", "message/rfc822", "mensagem-encaminhada-2.eml", refusal};
}

// A PGP/MIME message as Exchange rewrites it: multipart/mixed of an empty text, the control part and
// the ciphertext (the OpenPGP mail programs still decrypt it), with the boundary `b`.
std::string exchange_pgp(const std::string& b) {
  return samples::crlf("Content-Type: multipart/mixed; boundary=\"" + b + "\"\n\n--" + b +
                       "\nContent-Type: text/plain; charset=\"us-ascii\"\n\n\n--" + b +
                       "\nContent-Type: application/pgp-encrypted\nContent-Disposition: attachment\n\n"
                       "Version: 1\n\n--" +
                       b +
                       "\nContent-Type: application/octet-stream; name=\"encrypted.asc\"\n"
                       "Content-Disposition: attachment; filename=\"encrypted.asc\"\n\n"
                       "-----BEGIN PGP MESSAGE-----\n\nhQEMA\n-----END PGP MESSAGE-----\n\n--" +
                       b + "--\n");
}

std::vector<Leaf> exchange_leaves(const std::string& under) {
  const std::string id = under.empty() ? "" : under + ".";
  const std::string made = under.empty() ? "" : under + "-";
  return {{id + "1", "text/plain", "anexo-" + made + "1.plain", kEncrypted},
          {id + "2", "application/pgp-encrypted", "anexo-" + made + "2.pgp-encrypted", kEncrypted},
          {id + "3", "application/octet-stream", "encrypted.asc", kEncrypted}};
}

// The parts between the delimiter lines of boundary `b` in `raw`, each without the line end before
// the next delimiter (it belongs to the boundary).
std::vector<std::string_view> parts_by(std::string_view raw, const std::string& b) {
  const std::string delimiter = "--" + b;
  std::vector<std::string_view> parts;
  std::size_t start = raw.find(delimiter + "\r\n");
  if (start == std::string_view::npos) return parts;
  start += delimiter.size() + 2;
  for (;;) {
    const std::size_t next = raw.find("\r\n" + delimiter, start);
    if (next == std::string_view::npos) return parts;
    parts.push_back(raw.substr(start, next - start));
    const std::size_t after = next + 2 + delimiter.size();
    const std::size_t eol = raw.find('\n', after);
    if (raw.compare(after, 2, "--") == 0 || eol == std::string_view::npos) return parts;
    start = eol + 1;
  }
}

// A signed message as a gateway rewrites it: multipart/mixed of `parts` (each its headers, an empty
// line and its body) under the signed message's own boundary `b`.
std::string rewritten_mixed(const std::string& b, const std::vector<std::string>& parts) {
  std::string out = "Content-Type: multipart/mixed; boundary=\"" + b + "\"\r\n\r\n";
  for (const std::string& part : parts) out += "--" + b + "\r\n" + part + "\r\n";
  return out + "--" + b + "--";
}

// What gateways and list servers add: a banner before the signed content, a disclaimer or a footer
// after the signature.
const std::string kBanner =
    samples::crlf("Content-Type: text/plain; charset=utf-8\n\n[EXTERNO] Cuidado com os anexos.\n");
const std::string kDisclaimer = samples::crlf(
    "Content-Type: text/plain; name=disclaimer.txt\nContent-Disposition: attachment; "
    "filename=disclaimer.txt\n\n"
    "This message is confidential.\n");
const std::string kFooter = samples::crlf(
    "Content-Type: text/html; name=footer.html\nContent-Disposition: attachment; filename=footer.html\n\n"
    "<p>Sent through the list</p>\n");

// PGP/MIME's signed content (a text and a PDF) and its signature part with the Content-Type `type`.
const std::string kPgpContent = samples::crlf(
    "Content-Type: multipart/mixed; boundary=m\n\n--m\nContent-Type: text/plain\n\nhi\n--m\n"
    "Content-Type: application/pdf; name=a.pdf\n\n%PDF-1.4\n--m--\n");
std::string pgp_signature(const std::string& type) {
  return samples::crlf(
      "Content-Type: " + type +
      "\n\n-----BEGIN PGP SIGNATURE-----\n\niQEzBAEBCAAdFiEE\n-----END PGP SIGNATURE-----\n");
}

// A legacy PGP part of type `type`, its Content-Type parameters written as `params`, between a text
// and a PDF: only the PGP part is kept, its signature or cipher covering nothing else.
hostile::Case legacy_pgp(const std::string& type, const std::string& params, const std::string& armour,
                         const std::string& refusal, const std::string& name = "") {
  const std::string field = type + (params.empty() ? "" : "; " + params);
  return {"legacy PGP: " + field,
          samples::crlf("Subject: legacy\nMIME-Version: 1.0\nContent-Type: multipart/mixed; boundary=p\n\n"
                        "--p\nContent-Type: text/plain\n\nhi\n--p\nContent-Type: " +
                        field + "\n\n-----BEGIN PGP " + armour + "-----\n\nhQEMA\n-----END PGP " + armour +
                        "-----\n--p\nContent-Type: application/pdf; name=a.pdf\n\n%PDF\n--p--\n"),
          {{"1", "text/plain", "anexo-1.plain", kBodyText},
           {"2", type, name.empty() ? "anexo-2." + type.substr(type.find('/') + 1) : name, refusal},
           {"3", "application/pdf", "a.pdf"}}};
}

}  // namespace

Keys::Keys() {
  std::string tmpl = (std::filesystem::temp_directory_path() / "molvara-sealed-XXXXXX").string();
  if (!::mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp");
  dir_ = tmpl;
  if (openssl("req -x509 -newkey rsa:2048 -nodes -subj /CN=signer -days 2 -keyout key.pem -out cert.pem") !=
      0)
    throw std::runtime_error("openssl req: " + read("openssl.log"));
  write("content.txt", kContent);
  signed_ = made("smime -sign -in content.txt -signer cert.pem -inkey key.pem -out made.eml");
}

Keys::~Keys() { std::filesystem::remove_all(dir_); }

int Keys::openssl(const std::string& args) {
  return std::system(("cd '" + dir_.string() + "' && openssl " + args + " >openssl.log 2>&1").c_str());
}

void Keys::write(const std::string& name, std::string_view bytes) {
  std::ofstream(dir_ / name, std::ios::binary)
      .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string Keys::read(const std::string& name) {
  std::ifstream in(dir_ / name, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

std::string Keys::made(const std::string& args) {
  if (openssl(args) != 0) throw std::runtime_error("openssl " + args + ": " + read("openssl.log"));
  return crlf_only(read("made.eml"));
}

std::string Keys::detached(const std::string& subject, const std::string& top, const std::string& signature) {
  // openssl writes MIME-Version, the Content-Type with boundary="...", an empty line, the body.
  const std::size_t b = signed_.find("boundary=\"") + 10;
  const std::string boundary = signed_.substr(b, signed_.find('"', b) - b);
  std::string body = signed_.substr(signed_.find("\r\n\r\n") + 4);
  replace_once(body, "Content-Type: application/x-pkcs7-signature; name=\"smime.p7s\"",
               "Content-Type: " + signature);
  std::string type = top;
  replace_once(type, "{b}", boundary);
  return "Subject: " + subject + "\r\nMIME-Version: 1.0\r\nContent-Type: " + type + "\r\n\r\n" + body;
}

std::vector<Case> Keys::cases() {
  const std::string p7s = "application/pkcs7-signature; name=\"smime.p7s\"";
  const std::string commented =
      detached("comment",
               "multipart/signed (S/MIME); protocol=\"application/pkcs7-signature\"; micalg=sha-256; "
               "boundary=\"{b}\"",
               p7s);
  std::vector<Case> out = {
      {{"a comment after the type", commented, detached_leaves("application/pkcs7-signature")}},
      {{"comments and white space around the slash",
        detached("around",
                 "multipart (S/MIME) / (detached) signed ; protocol=\"application/pkcs7-signature\"; "
                 "boundary=\"{b}\"",
                 "application (signature) / pkcs7-signature; name=\"smime.p7s\""),
        detached_leaves("application/pkcs7-signature")}},
      {{"mixed case",
        detached(
            "case",
            "Multipart/Signed; Protocol=\"Application/PKCS7-Signature\"; MicAlg=SHA-256; Boundary=\"{b}\"",
            "Application/PKCS7-Signature; Name=\"smime.p7s\""),
        detached_leaves("application/pkcs7-signature")}},
      {{"folded parameters",
        detached("folded",
                 "multipart/signed;\r\n\tprotocol=\"application/pkcs7-signature\";\r\n\tmicalg=sha-256;\r\n\t"
                 "boundary=\r\n \"{b}\"",
                 "application/pkcs7-signature;\r\n name=\"smime.p7s\""),
        detached_leaves("application/pkcs7-signature")}},
      {{"the x-pkcs7 names",
        detached("x-pkcs7",
                 "multipart/signed; protocol=\"application/x-pkcs7-signature\"; micalg=\"sha-256\"; "
                 "boundary=\"{b}\"",
                 "application/x-pkcs7-signature; name=\"smime.p7s\""),
        detached_leaves("application/x-pkcs7-signature")}},
      {{"an unquoted protocol",
        detached("unquoted",
                 "multipart/signed; protocol=application/pkcs7-signature; micalg=sha-256; boundary=\"{b}\"",
                 p7s),
        detached_leaves("application/pkcs7-signature")}},
  };

  std::string opaque =
      made("smime -sign -nodetach -in content.txt -signer cert.pem -inkey key.pem -out made.eml");
  replace_once(opaque, "application/x-pkcs7-mime; smime-type=signed-data;",
               "Application/PKCS7-MIME (opaque); SMIME-Type=signed-data;");
  out.push_back({{"opaque signed-data",
                  "Subject: opaque\r\n" + opaque,
                  {{"1", "application/pkcs7-mime", "smime.p7m", kSigned}}}});
  const std::string enveloped = made("cms -encrypt -in content.txt -recip cert.pem -out made.eml");
  out.push_back({{"enveloped-data",
                  "Subject: enveloped\r\n" + enveloped,
                  {{"1", "application/pkcs7-mime", "smime.p7m", kEncrypted}}}});

  out.push_back(
      {{"PGP signed",
        samples::crlf("Subject: pgp\nMIME-Version: 1.0\nContent-Type: multipart/signed; micalg=pgp-sha256;\n "
                      "protocol=\"application/pgp-signature\"; boundary=s\n\n--s\nContent-Type: "
                      "multipart/mixed; boundary=m\n\n--m\nContent-Type: text/plain\n\nhi\n--m\n"
                      "Content-Type: application/zip; name=a.zip\n\nZIP\n--m--\n\n--s\nContent-Type: "
                      "application/pgp-signature; name=signature.asc\n\n-----BEGIN PGP SIGNATURE-----\n"
                      "iQEzBAEBCAAdFiEE\n-----END PGP SIGNATURE-----\n--s--\n"),
        {{"1.1", "text/plain", "anexo-1-1.plain", kSigned},
         {"1.2", "application/zip", "a.zip", kSigned},
         {"2", "application/pgp-signature", "signature.asc", kSigned}}},
       false});
  out.push_back(
      {{"PGP encrypted",
        samples::crlf("Subject: pgp\nMIME-Version: 1.0\nContent-Type: multipart/encrypted (PGP/MIME);\n "
                      "protocol=\"application/pgp-encrypted\"; boundary=e\n\n--e\nContent-Type: "
                      "application/pgp-encrypted\n\nVersion: 1\n--e\nContent-Type: application/octet-stream; "
                      "name=encrypted.asc\n\n-----BEGIN PGP MESSAGE-----\nhQEMA\n-----END PGP MESSAGE-----\n"
                      "--e--\n"),
        {{"1", "application/pgp-encrypted", "anexo-1.pgp-encrypted", kEncrypted},
         {"2", "application/octet-stream", "encrypted.asc", kEncrypted}}},
       false});

  // Attached messages sent base64 or quoted-printable (RFC 2046 forbids it, mailers do it): each is
  // kept whole like one sent as it is, and the outer message's own PDF still goes.
  using Encoder = std::string (*)(std::string_view);
  const std::vector<std::pair<std::string, Encoder>> encodings = {{"base64", base64_message},
                                                                  {"quoted-printable", quoted_printable}};
  for (const auto& [encoding, encode] : encodings) {
    const std::string header = "Content-Transfer-Encoding: " + encoding + "\r\n";
    out.push_back({{"a signed message attached in " + encoding, attached("fwd", header, encode(commented)),
                    beside_leaves({attached_leaf(kSigned)})}});
    out.push_back({{"an encrypted message attached in " + encoding,
                    attached("fwd", header, encode("Subject: enveloped\r\n" + enveloped)),
                    beside_leaves({attached_leaf(kEncrypted)})}});
  }
  out.push_back({{"a base64 attached message inside a quoted-printable one",
                  attached("fwd", "Content-Transfer-Encoding: quoted-printable\r\n",
                           quoted_printable(attached("in", "Content-Transfer-Encoding: base64\r\n",
                                                     base64_message(commented), "y"))),
                  beside_leaves({attached_leaf(kSigned)})}});
  // Read as 7bit the attached message is base64 text; read by its second encoding it is signed.
  out.push_back({{"an attached message with two transfer encodings",
                  attached("fwd", "Content-Transfer-Encoding: 7bit\r\nContent-Transfer-Encoding: base64\r\n",
                           base64_message(commented)),
                  beside_leaves({attached_leaf(kSigned)})},
                 false});

  const std::vector<std::tuple<std::string, std::string, std::string>> legacy = {
      {"format=text; x-action=sign", "MESSAGE", kSigned},
      {"format=text; x-action=signclear", "SIGNED MESSAGE", kSigned},
      {"format=mime; x-action=encrypt", "MESSAGE", kEncrypted},
      {"Format=MIME; X-Action=EncryptSign", "MESSAGE", kEncrypted},
      {"format=text", "MESSAGE", kSigned}};
  for (const auto& [params, armour, refusal] : legacy)
    out.push_back({legacy_pgp("application/pgp", params, armour, refusal), false});
  // The other names Mutt writes and reads for them: application/x-pgp-message and
  // application/pgp-signed, and a text it signed or encrypted inline marked by an action parameter.
  out.push_back({legacy_pgp("application/x-pgp-message", "x-action=encrypt", "MESSAGE", kEncrypted), false});
  out.push_back({legacy_pgp("application/pgp-signed", "", "SIGNED MESSAGE", kSigned), false});
  out.push_back(
      {legacy_pgp("text/plain", "x-action=pgp-encrypted; name=notes.txt", "MESSAGE", kEncrypted, "notes.txt"),
       false});
  out.push_back({legacy_pgp("text/plain", "X-Mutt-Action=PGP-Signed; name=notes.txt", "SIGNED MESSAGE",
                            kSigned, "notes.txt"),
                 false});

  // Two Content-Type fields, mixed first: read by the first the signature is only a part, read by
  // the second (as a verifier may) it covers everything beside it.
  std::string two_types = commented;
  replace_once(two_types, "Content-Type: multipart/signed",
               "Content-Type: multipart/mixed; boundary=\"" + boundary_of(commented) +
                   "\"\r\nContent-Type: multipart/signed");
  out.push_back({{"two Content-Type fields at the top, mixed first", two_types,
                  detached_leaves("application/pkcs7-signature")},
                 false});
  std::vector<Leaf> inside = detached_leaves("application/pkcs7-signature");
  for (Leaf& l : inside) {
    l.id = "2." + l.id;
    if (l.name == "anexo-1-1.plain") l.name = "anexo-2-1-1.plain";
  }
  out.push_back(
      {{"two Content-Type fields inside a part, mixed first",
        beside("inside", two_types.substr(two_types.find("Content-Type: "))), beside_leaves(inside)},
       false});

  // An attached message inside a plain one, sent base64 or quoted-printable: decoded from its own
  // bytes. message/global is an attached message like message/rfc822.
  for (const auto& [encoding, encode] : encodings) {
    const std::string header = "Content-Transfer-Encoding: " + encoding + "\r\n";
    out.push_back({{"a signed message attached in " + encoding + " inside a plain attached message",
                    attached("fwd", "", attached("in", header, encode(commented), "y")),
                    beside_leaves({attached_leaf(kSigned)})}});
    out.push_back({{"a signed message attached as message/global in " + encoding,
                    attached("global", header, encode(commented), "x", "message/global"),
                    beside_leaves({{"2", "message/global", "anexo-2.global", kSigned}})}});
  }
  // The parser builds an attached message for message/news and message/rfc2822 too.
  for (const std::string subtype : {"news", "rfc2822"})
    out.push_back({{"a signed message attached as message/" + subtype + " in base64",
                    attached(subtype, "Content-Transfer-Encoding: base64\r\n", base64_message(commented), "x",
                             "message/" + subtype),
                    beside_leaves({{"2", "message/" + subtype, "anexo-2." + subtype, kSigned}})}});
  // Deeper than the parser builds (it makes the innermost attached message a plain part).
  out.push_back({{"a signed message under 600 plain attached levels",
                  attached("deep", "", nested(commented, 600)), beside_leaves({attached_leaf(kSigned)})}});
  // The encoded attached message inside ends at its headers: the parser holds no body of it.
  out.push_back(
      {{"an attached message holding one whose body the parser does not hold",
        attached("fwd", "",
                 beside("in", "Content-Type: message/rfc822\r\nContent-Transfer-Encoding: base64", "y")),
        beside_leaves({attached_leaf(kSigned)})},
       false});
  // The parser reads "(sent by x) base64" as no encoding, and the base64 text as a message.
  out.push_back(
      {{"an attached message whose encoding has a comment before it",
        attached("fwd", "Content-Transfer-Encoding: (sent by x) base64\r\n", base64_message(commented)),
        beside_leaves({attached_leaf(kSigned)})}});

  // S/MIME as Outlook attaches it: application/octet-stream named smime.p7m, read as the type
  // RFC 8551 gives the name, at the top of an attached message or as a part.
  std::string outlook = "Subject: outlook\r\n" + opaque;
  replace_once(outlook, "Application/PKCS7-MIME (opaque); SMIME-Type=signed-data;",
               "application/octet-stream;");
  std::string outlook_enveloped = "Subject: outlook\r\n" + enveloped;
  replace_once(outlook_enveloped, "application/pkcs7-mime; smime-type=enveloped-data;",
               "application/octet-stream;");
  out.push_back({{"an Outlook signed message (octet-stream smime.p7m) attached", attached("fwd", "", outlook),
                  beside_leaves({attached_leaf(kSigned)})}});
  out.push_back({{"an Outlook encrypted message (octet-stream smime.p7m) attached",
                  attached("fwd", "", outlook_enveloped), beside_leaves({attached_leaf(kSigned)})}});
  out.push_back({{"an Outlook signed message (octet-stream smime.p7m) attached in base64",
                  attached("fwd", "Content-Transfer-Encoding: base64\r\n", base64_message(outlook)),
                  beside_leaves({attached_leaf(kSigned)})}});
  out.push_back(
      {{"an octet-stream smime.p7m as a part", beside("p7m", outlook.substr(outlook.find("Content-"))),
        beside_leaves({{"2", "application/octet-stream", "smime.p7m", kSigned}})},
       false});

  // Octet-stream S/MIME by a name that this program's reader drops (as servers do) and the parser
  // reads, that a second disposition gives (a reader may take the last, as the parser does by
  // itself), or smime.p7z (compressed-data, which may hold a signed message).
  const std::string p7m_body = opaque.substr(opaque.find("\r\n\r\n"));
  const std::string octet = "Content-Type: application/octet-stream";
  for (const auto& [what, headers, name] : std::vector<std::tuple<std::string, std::string, std::string>>{
           {"an octet-stream smime.p7m named with an unclosed quote", octet + "; name=\"smime.p7m\r\n",
            "anexo-2.octet-stream"},
           {"an octet-stream smime.p7m named with a slash in an unquoted value",
            octet + "; name=signed/smime.p7m\r\n", "signed"},
           {"an octet-stream smime.p7m named by a second Content-Disposition",
            octet + "\r\nContent-Disposition: attachment; filename=\"a.bin\"\r\n"
                    "Content-Disposition: attachment; filename=\"smime.p7m\"\r\n",
            "a.bin"},
           {"an octet-stream smime.p7z as a part", octet + "; name=\"smime.p7z\"\r\n", "smime.p7z"},
           {"an octet-stream smime.p7m named through a stray byte in the parameter's name",
            octet + "; na\xC2\xA0me=\"smime.p7m\"\r\n", "anexo-2.octet-stream"}})
    out.push_back({{what, beside("p7m", headers + "Content-Transfer-Encoding: base64" + p7m_body),
                    beside_leaves({{"2", "application/octet-stream", name, kSigned}})},
                   false});

  out.push_back({{"PGP/MIME as Exchange rewrites it",
                  "Subject: exchange\r\nMIME-Version: 1.0\r\n" + exchange_pgp("e"), exchange_leaves("")},
                 false});
  out.push_back({{"PGP/MIME as Exchange rewrites it, as a part", beside("exchange", exchange_pgp("e")),
                  beside_leaves(exchange_leaves("2"))},
                 false});

  // A type the parser cannot read (a NUL ends the field for it; a no-break space it takes into the
  // type; a control byte in the field's name makes it pass over the line) where a reader that skips
  // the stray bytes shows a signed part: kept whole.
  const std::string signed_part = commented.substr(commented.find("Content-Type: "));
  const std::string openssl_boundary = boundary_of(commented);
  for (const auto& [what, field, mime, name] :
       std::vector<std::tuple<std::string, std::string, std::string, std::string>>{
           {"a NUL before multipart/signed", "Content-Type: " + std::string(1, '\0'),
            "application/octet-stream", "anexo-2.octet-stream"},
           {"a no-break space before multipart/signed", "Content-Type: \xC2\xA0", "\xC2\xA0multipart/signed",
            "anexo-2.signed"},
           {"a control byte in the name of a Content-Type the parser passes over",
            "Content-Disposition: attachment; filename=signed.eml\r\nContent-Type\x01: ", "text/plain",
            "signed.eml"}}) {
    std::string part = signed_part;
    replace_once(part, "Content-Type: ", field);
    out.push_back(
        {{what, beside("stray", part), beside_leaves({{"2", mime, name, kSigned}})}, true, openssl_boundary});
  }
  // The same inside an attached message, whose parts the parser gives no offsets: at its top (after
  // a header, or as its first line, a continuation of none) and in a multipart within it.
  std::string passed_over = signed_part;
  replace_once(passed_over, "Content-Type: ", "Content-Type\x01: ");
  for (const auto& [what, message] : std::vector<std::pair<std::string, std::string>>{
           {"a control byte in the name of an attached message's Content-Type",
            "Subject: in\r\n" + passed_over},
           {"an attached message whose first header line is a continuation", " " + signed_part},
           {"a control byte in the name of a Content-Type in a multipart of an attached message",
            "Subject: in\r\nContent-Type: multipart/mixed; boundary=y\r\n\r\n--y\r\n" + passed_over +
                "\r\n--y--\r\n"}})
    out.push_back({{what, attached("stray", "", message), beside_leaves({attached_leaf(kSigned)})},
                   true,
                   openssl_boundary});

  // The signed text quotes a line of the enclosing boundary: the parser ends the signed part there
  // and takes the rest of it, signature included, as the parts after it. Each is kept.
  write("quoting.txt", kQuoting);
  const std::string quoting =
      made("smime -sign -in quoting.txt -signer cert.pem -inkey key.pem -out made.eml");
  out.push_back({{"a signed part ended by its parent's boundary",
                  beside("quoting", quoting.substr(quoting.find("Content-Type: "))),
                  {{"1", "text/plain", "anexo-1.plain", kBodyText},
                   {"2.1.1", "text/plain", "anexo-2-1-1.plain", kSigned},
                   {"3", "application/pdf", "quoted.pdf", kSigned},
                   {"4", "application/pdf", "outer.pdf", kSigned}}},
                 true,
                 boundary_of(quoting)});
  // Inside a multipart of its own, which the same line ends: the rest lands beside that one.
  out.push_back({{"a signed part inside a multipart, both ended by the enclosing boundary",
                  beside("quoting", "Content-Type: multipart/mixed; boundary=y\r\n\r\n--y\r\n" +
                                        quoting.substr(quoting.find("Content-Type: ")) + "\r\n--y--"),
                  {{"1", "text/plain", "anexo-1.plain", kBodyText},
                   {"2.1.1.1", "text/plain", "anexo-2-1-1-1.plain", kSigned},
                   {"3", "application/pdf", "quoted.pdf", kSigned},
                   {"4", "application/pdf", "outer.pdf", kSigned}}},
                 true,
                 boundary_of(quoting)});

  // In an attached message: the rest lands beside the attached message.
  out.push_back({{"a signed message attached, ended by the enclosing boundary",
                  attached("fwd", "", "Subject: in\r\n" + quoting),
                  {{"1", "text/plain", "anexo-1.plain", kBodyText},
                   attached_leaf(kSigned),
                   {"3", "application/pdf", "quoted.pdf", kSigned},
                   {"4", "application/pdf", "outer.pdf", kSigned}}},
                 true,
                 boundary_of(quoting)});

  // The enclosing multipart names its boundary twice, first the line the signed text quotes: the
  // parser takes that one and sees a PDF where a reader that takes the other sees the signed part.
  std::string twice = beside("twice", quoting.substr(quoting.find("Content-Type: ")), "y");
  replace_once(twice, "boundary=y\r\n", "boundary=\"x\"; boundary=y\r\n");
  out.push_back({{"a signed part in a multipart whose boundary is given twice",
                  twice,
                  {{"1", "application/pdf", "quoted.pdf", kSigned}}},
                 true,
                 boundary_of(quoting)});

  // Signed messages a gateway rewrote to multipart/mixed, parts and boundary kept: the signature by
  // its type (S/MIME) or by its name (PGP/MIME's signature.asc sent as octet-stream).
  std::string rewritten = signed_part;
  replace_once(rewritten,
               "multipart/signed (S/MIME); protocol=\"application/pkcs7-signature\"; micalg=sha-256;",
               "multipart/mixed;");
  out.push_back({{"an S/MIME signed message rewritten to multipart/mixed", beside("rewritten", rewritten),
                  beside_leaves(inside)},
                 true,
                 openssl_boundary});
  // Its signature sent as octet-stream, each name behind a stray byte: a part that cannot be read
  // may be the signature.
  std::string unnamed = rewritten;
  replace_once(unnamed, "application/pkcs7-signature; name=", "application/octet-stream; na\xC2\xA0me=");
  replace_once(unnamed, "attachment; filename=", "attachment; file\xC2\xA0name=");
  std::vector<Leaf> unnamed_leaves = inside;
  unnamed_leaves.back() = {"2.2", "application/octet-stream", "anexo-2-2.octet-stream", kSigned};
  out.push_back({{"a rewritten signed message whose signature's names hold a stray byte",
                  beside("rewritten", unnamed), beside_leaves(unnamed_leaves)},
                 true,
                 openssl_boundary});
  out.push_back(
      {{"a PGP/MIME signed message rewritten to multipart/mixed",
        samples::crlf(
            "Subject: pgp\nMIME-Version: 1.0\nContent-Type: multipart/mixed; boundary=s\n\n--s\n"
            "Content-Type: multipart/mixed; boundary=m\n\n--m\nContent-Type: text/plain\n\nhi\n--m\n"
            "Content-Type: application/zip; name=a.zip\n\nZIP\n--m--\n\n--s\nContent-Type: "
            "application/octet-stream; name=signature.asc\n\n-----BEGIN PGP SIGNATURE-----\n"
            "iQEzBAEBCAAdFiEE\n-----END PGP SIGNATURE-----\n--s--\n"),
        {{"1.1", "text/plain", "anexo-1-1.plain", kSigned},
         {"1.2", "application/zip", "a.zip", kSigned},
         {"2", "application/octet-stream", "signature.asc", kSigned}}},
       false});

  // The same rewrites with parts of the gateway's own added: a banner before the signed content, a
  // disclaimer or an HTML footer after the signature. Every part beside the signature is kept, the
  // outer PDF goes; the signature by its type, by its name, by a content that begins like one (an
  // *.asc of another name), or, its names unreadable, by a content that is a detached SignedData.
  const auto smime_parts = parts_by(signed_part, openssl_boundary);
  const std::string smime_content(smime_parts.at(0)), smime_signature(smime_parts.at(1));
  std::string unreadable_signature = smime_signature;
  replace_once(unreadable_signature,
               "application/pkcs7-signature; name=", "application/octet-stream; na\xC2\xA0me=");
  replace_once(unreadable_signature, "attachment; filename=", "attachment; file\xC2\xA0name=");
  // Each part of a rewrite with its leaves when it stands at `id`, every one kept.
  using Leaves = std::function<std::vector<Leaf>(const std::string& id)>;
  using Piece = std::pair<std::string, Leaves>;
  const auto dashed = [](std::string id) {
    std::replace(id.begin(), id.end(), '.', '-');
    return id;
  };
  const auto one = [&](const std::string& mime, const std::string& name) -> Leaves {
    return [=](const std::string& id) {
      const std::string made = "anexo-" + dashed(id) + "." + mime.substr(mime.find('/') + 1);
      return std::vector<Leaf>{{id, mime, name.empty() ? made : name, kSigned}};
    };
  };
  const Leaves content = [&](const std::string& id) {
    return std::vector<Leaf>{{id + ".1", "text/plain", "anexo-" + dashed(id) + "-1.plain", kSigned},
                             {id + ".2", "application/pdf", "a.pdf", kSigned}};
  };
  const Piece banner{kBanner, one("text/plain", "")},
      disclaimer{kDisclaimer, one("text/plain", "disclaimer.txt")},
      footer{kFooter, one("text/html", "footer.html")}, smime{smime_content, content},
      pgp{kPgpContent, content};
  struct Rewrite {
    std::string what;
    bool smime;
    std::vector<Piece> parts;
  };
  for (const Rewrite& r : std::vector<Rewrite>{
           {"an S/MIME rewrite with a disclaimer after the signature",
            true,
            {smime, {smime_signature, one("application/pkcs7-signature", "smime.p7s")}, disclaimer}},
           {"an S/MIME rewrite with a banner before the signed content",
            true,
            {banner, smime, {smime_signature, one("application/pkcs7-signature", "smime.p7s")}}},
           {"an S/MIME rewrite with a banner and a footer, the signature's names unreadable",
            true,
            {banner, smime, {unreadable_signature, one("application/octet-stream", "")}, footer}},
           {"a PGP/MIME rewrite with a disclaimer after the signature",
            false,
            {pgp,
             {pgp_signature("application/pgp-signature; name=signature.asc"),
              one("application/pgp-signature", "signature.asc")},
             disclaimer}},
           {"a PGP/MIME rewrite with a banner, the signature an octet-stream OpenPGP_signature.asc",
            false,
            {banner,
             pgp,
             {pgp_signature("application/octet-stream; name=\"OpenPGP_signature.asc\"\r\n"
                            "Content-Disposition: attachment; filename=\"OpenPGP_signature.asc\""),
              one("application/octet-stream", "OpenPGP_signature.asc")}}},
           {"a PGP/MIME rewrite with a footer, the signature a text named otherwise",
            false,
            {pgp,
             {pgp_signature("text/plain; name=mensagem.asc"), one("text/plain", "mensagem.asc")},
             footer}},
           {"a PGP/MIME rewrite with a footer, the signature's type in a second Content-Type field",
            false,
            {pgp,
             {pgp_signature("text/plain\r\nContent-Type: application/pgp-signature"), one("text/plain", "")},
             footer}},
           {"a PGP/MIME rewrite with a disclaimer, the armour of an *.asc after a byte-order mark and blank "
            "lines",
            false,
            {pgp,
             {samples::crlf("Content-Type: text/plain; name=mensagem.asc\n\n\xEF\xBB\xBF\n\n-----BEGIN PGP "
                            "SIGNATURE-----\n\niQEzBAEBCAAdFiEE\n-----END PGP SIGNATURE-----\n"),
              one("text/plain", "mensagem.asc")},
             disclaimer}}}) {
    const std::string b = r.smime ? openssl_boundary : "s";
    std::vector<std::string> bytes;
    std::vector<Leaf> leaves;
    for (std::size_t i = 0; i < r.parts.size(); ++i) {
      bytes.push_back(r.parts[i].first);
      for (Leaf& l : r.parts[i].second("2." + std::to_string(i + 1))) leaves.push_back(std::move(l));
    }
    const std::string entity = rewritten_mixed(b, bytes);
    out.push_back({{r.what, beside("rewritten", entity), beside_leaves(std::move(leaves))},
                   r.smime,
                   r.smime ? b : std::string(),
                   entity});
  }

  // The attached message is cut only with its signature; the outer message's own PDF goes.
  out.push_back({{"a signed message inside an attached message", attached("fwd", "", commented),
                  beside_leaves({attached_leaf(kSigned)})}});
  return out;
}

bool Keys::verifies_by(std::string_view raw, const std::string& b) {
  const auto parts = parts_by(raw, b);
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
    const std::size_t body = parts[i + 1].find("\r\n\r\n");
    if (body == std::string_view::npos) continue;
    std::string text;
    for (char c : parts[i + 1].substr(body))
      if (c != '\r' && c != '\n') text += c;
    const auto signature = util::unbase64(text);
    if (signature && verifies_detached(parts[i], *signature)) return true;
  }
  return false;
}

bool Keys::verifies_detached(std::string_view content, std::string_view signature) {
  write("signed.bin", content);
  write("signature.der", signature);
  return openssl(
             "cms -verify -binary -inform DER -in signature.der -content signed.bin -CAfile cert.pem "
             "-out out.bin") == 0;
}

bool Keys::checks_out(const Case& c, std::string_view raw) {
  if (!c.signed_by.empty()) return verifies_by(raw, c.signed_by);
  return !c.smime || verifies(raw);
}

bool Keys::verifies(std::string_view raw) {
  auto message = mime_ops::parse(raw);
  if (!message) return false;
  const mime_ops::Part top = message->root();
  const mime_ops::MediaType type = top.media_type();
  if (type.is("multipart", "signed")) {
    const auto kids = top.children();
    if (kids.size() != 2) return false;
    // The signed bytes: the first part, headers included, without the line end before the boundary.
    const auto o = kids[0].offsets();
    auto signature = mime_ops::decode_content({"2", kids[1]});
    if (!signature) return false;
    return verifies_detached(raw.substr(o.header_start, o.end - o.header_start), *signature);
  }
  const std::string name = top.attachment_name().value_or("");
  if (type.is("application", "pkcs7-mime") || type.is("application", "x-pkcs7-mime") ||
      name.ends_with(".p7m")) {
    auto body = mime_ops::decode_content({"1", top});
    if (!body) return false;
    write("body.der", *body);
    const auto kind = type.param("smime-type");  // none as Outlook sends it: either
    if (kind != "signed-data" &&
        openssl("cms -decrypt -inform DER -in body.der -recip cert.pem -inkey key.pem -out out.bin") == 0)
      return true;
    return kind != "enveloped-data" &&
           openssl("cms -verify -inform DER -in body.der -CAfile cert.pem -out out.bin") == 0;
  }
  for (const auto& leaf : mime_ops::leaf_parts(*message)) {
    const mime_ops::MediaType leaf_type = leaf.part.media_type();
    if (leaf_type.type != "message" || !(leaf_type.subtype == "rfc822" || leaf_type.subtype == "global" ||
                                         leaf_type.subtype == "news" || leaf_type.subtype == "rfc2822"))
      continue;
    auto inner = mime_ops::decode_content(leaf);  // sent as it is, or base64, or quoted-printable
    return inner && verifies(*inner);
  }
  return false;
}

}  // namespace sealed
