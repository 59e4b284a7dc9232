#include "mime_ops/seal.hpp"

#include <string>
#include <vector>

#include "mime_ops/decode.hpp"
#include "mime_ops/message.hpp"
#include "mime_ops/param_name.hpp"
#include "util/ascii.hpp"
#include "util/utf8.hpp"

namespace mime_ops {
namespace {

// Attached messages parsed on their own (encoded, or to be read with offsets) inside one another
// deeper than this are kept whole without a look.
constexpr int kMaxEncodedDepth = 8;

Seal stronger(Seal a, Seal b) { return static_cast<int>(a) >= static_cast<int>(b) ? a : b; }

// The subtypes the parser builds an attached message for.
bool is_attached_message(const MediaType& t) {
  return t.type == "message" &&
         (t.subtype == "rfc822" || t.subtype == "global" || t.subtype == "news" || t.subtype == "rfc2822");
}

Seal within(const Part& part, int depth);

// An attached message the parser left a leaf (sent base64 or quoted-printable, or nested deeper
// than it builds) is decoded from its own bytes and parsed on its own to be looked into. One that
// cannot be reached, decoded or parsed, or sits too deep, may hide a seal all the same: it is kept
// whole.
Seal inside_encoded(const Part& leaf, int depth) {
  const std::string encoding = leaf.transfer_encoding().value_or("");
  if (depth >= kMaxEncodedDepth || (encoding != "base64" && encoding != "quoted-printable"))
    return Seal::Signed;
  const auto bytes = decode_content(LeafPart{"", leaf});
  if (!bytes) return Seal::Signed;
  const auto message = parse(*bytes);
  return message ? within(message->root(), depth + 1) : Seal::Signed;
}

// The parts within an attached message have no offsets, so a header line the parser passed over
// there is not seen: where nothing within it is sealed, it is parsed again on its own, where its
// parts have. One within it that holds no bytes of its own is reached that way from the one that
// holds it.
Seal alone(const Part& leaf, int depth) {
  const auto bytes = leaf.body();
  if (!bytes || bytes->empty()) return Seal::None;
  if (depth >= kMaxEncodedDepth) return Seal::Signed;
  const auto message = parse(*bytes);
  return message ? within(message->root(), depth + 1) : Seal::Signed;
}

Seal inside(const Part& leaf, int depth) {
  if (const auto inner = leaf.attached()) {
    const Seal seal = within(*inner, depth);
    return seal != Seal::None ? seal : alone(leaf, depth);
  }
  if (leaf.kind() == PartKind::Message) return Seal::Signed;  // the parser built no message in it
  if (is_attached_message(leaf.media_type())) return inside_encoded(leaf, depth);
  return Seal::None;
}

Seal within(const Part& part, int depth) {
  if (const Seal own = seal_of(part); own != Seal::None) return own;
  if (!part.is_multipart()) return inside(part, depth);
  // A multipart without parts: the parser dropped what it holds (nested deeper than it builds).
  const std::vector<Part> kids = part.children();
  if (kids.empty()) return Seal::Signed;
  for (const Part& child : kids)
    if (const Seal s = within(child, depth); s != Seal::None) return s;
  return Seal::None;
}

// Whether a type makes the part something other than a plain leaf: a multipart, an attached
// message, a seal.
bool shapes(const MediaType& t) {
  return t.type == "multipart" || t.type == "message" || seal_of(t) != Seal::None;
}

// The parser built the tree on its own reading of the headers. Where it reads the type otherwise in a
// way that changes what the part is, or an attached message's encoding otherwise, what it built is
// not what this program sees.
bool read_alike(const Part& part, const MediaType& ours, const MediaType& theirs) {
  if (!theirs.is(ours.type, ours.subtype) && (shapes(ours) || shapes(theirs))) return false;
  return !(is_attached_message(ours) || is_attached_message(theirs)) || part.parser_reads_encoding_alike();
}

bool ends_with(std::string_view name, std::string_view suffix) {
  return name.size() >= suffix.size() && name.substr(name.size() - suffix.size()) == suffix;
}

// Every file name the part's headers give, trimmed and in ASCII lower case: the type's name, the
// parser's own reading (which takes a name this program's reader drops: an unclosed quote, a slash
// in an unquoted value), and the filename of every Content-Disposition (a reader may take the last).
std::vector<std::string> names_of(const Part& part, const MediaType& type) {
  std::vector<std::optional<std::string>> names = {param_value(type.params, "name"), part.parser_name()};
  for (std::string_view field : part.fields("Content-Disposition"))
    names.push_back(param_value(parse_field(field).params, "filename"));
  std::vector<std::string> out;
  for (const auto& name : names)
    if (name) out.push_back(util::ascii_lower(util::trim_white(*name)));
  return out;
}

// Outlook sends an S/MIME message as application/octet-stream named smime.p7m: the name says the
// type, as RFC 8551 gives each file extension one.
Seal seal_by_name(const Part& part, const MediaType& type) {
  for (const std::string& name : names_of(part, type)) {
    if (ends_with(name, ".p7m") || ends_with(name, ".p7c") || ends_with(name, ".p7z"))
      return seal_of(media_type_of("application", "pkcs7-mime", type.params));
    if (ends_with(name, ".p7s")) return Seal::Signed;
  }
  return Seal::None;
}

// A Content field that the parser reads otherwise than it is written, or that holds a byte readers
// take in different ways (readable_field), or a header line the parser passed over.
bool unreadable_headers(const Part& part) {
  if (part.skips_header_lines()) return true;
  for (std::string_view name : {"Content-Type", "Content-Transfer-Encoding", "Content-Disposition"})
    for (std::string_view field : part.written_fields(name))
      if (!readable_field(field)) return true;
  return false;
}

// A multipart whose boundary is given more than once (twice, or plainly and in RFC 2231 form): the
// parser takes the first, other readers the last or the plain one, and the tree one reader builds
// may put a signed part of the other's inside a leaf.
bool ambiguous_boundary(const MediaType& t) {
  if (t.type != "multipart") return false;
  int given = 0;
  for (const auto& [key, value] : t.params)
    if (key == "boundary" || key.starts_with("boundary*")) ++given;
  return given > 1;
}

bool is_signature_type(const MediaType& t) {
  return t.type == "application" &&
         (t.subtype == "pkcs7-signature" || t.subtype == "x-pkcs7-signature" || t.subtype == "pgp-signature");
}

// A detached signature by its type (as either reader takes it) or by the name S/MIME and PGP/MIME
// give it (smime.p7s, signature.asc, as mail programs name it whatever type it is sent as), or a
// part whose headers cannot be read whole (they may say either).
bool is_detached_signature(const Part& part) {
  if (part.is_multipart()) return false;
  if (unreadable_headers(part)) return true;
  const MediaType type = part.media_type();
  if (is_signature_type(type) || is_signature_type(part.parser_type())) return true;
  for (const std::string& name : names_of(part, type))
    if (ends_with(name, ".p7s") || name == "signature.asc" || name == "openpgp_signature.asc") return true;
  return false;
}

// A signed message as some gateways and list servers rewrite it: multipart/mixed of the signed
// content and its detached signature, parts and boundary kept, which still verifies over the first.
bool rewritten_signed(const Part& part) {
  const std::vector<Part> kids = part.children();
  return kids.size() == 2 && is_detached_signature(kids[1]);
}

// A PGP/MIME message after Exchange: multipart/mixed of [text, control part, ciphertext], which the
// OpenPGP mail programs still decrypt.
bool holds_pgp_control(const Part& part) {
  const std::vector<Part> kids = part.children();
  for (std::size_t i = 0; i + 1 < kids.size(); ++i)
    if (kids[i].media_type().is("application", "pgp-encrypted")) return true;
  return false;
}

// Mutt marks a text it signed or encrypted inline with an action parameter, under any of three
// names, and reads it back by that mark.
Seal seal_of_inline_pgp(const MediaType& t) {
  Seal seal = Seal::None;
  for (std::string_view key : {"x-mutt-action", "x-action", "action"}) {
    const std::string action = util::ascii_lower(t.param(key).value_or(""));
    if (action.starts_with("pgp-encrypt")) return Seal::Encrypted;
    if (action.starts_with("pgp-sign")) seal = Seal::Signed;
  }
  return seal;
}

}  // namespace

Seal seal_of(const MediaType& t) {
  if (t.type == "multipart") {
    if (t.subtype == "signed") return Seal::Signed;
    if (t.subtype == "encrypted") return Seal::Encrypted;
    return Seal::None;
  }
  if (t.is("text", "plain")) return seal_of_inline_pgp(t);
  if (t.type != "application") return Seal::None;
  const std::string_view s = t.subtype;
  if (is_signature_type(t)) return Seal::Signed;
  if (s == "pgp-encrypted") return Seal::Encrypted;
  if (s == "pkcs7-mime" || s == "x-pkcs7-mime") {
    // Without an smime-type the body may be either: it is kept whole all the same.
    const std::string kind = util::ascii_lower(t.param("smime-type").value_or(""));
    return kind == "enveloped-data" || kind == "authenveloped-data" ? Seal::Encrypted : Seal::Signed;
  }
  if (s == "pgp-signed") return Seal::Signed;
  if (s == "pgp" || s == "x-pgp-message") {
    // PGP armour as mailers sent it before PGP/MIME: x-action says what it does (encrypt,
    // encryptsign, sign, signclear); without one it is kept whole all the same.
    const std::string action = util::ascii_lower(t.param("x-action").value_or(""));
    return action.find("encrypt") != std::string::npos ? Seal::Encrypted : Seal::Signed;
  }
  return Seal::None;
}

Seal seal_of(const Part& part) {
  const MediaType type = part.media_type();
  Seal seal = stronger(seal_of(type), seal_by_name(part, type));
  if (type.is("multipart", "mixed") && part.is_multipart()) {
    if (holds_pgp_control(part)) seal = stronger(seal, Seal::Encrypted);
    if (rewritten_signed(part)) seal = stronger(seal, Seal::Signed);
  }
  const MediaType theirs = part.parser_type();
  bool ambiguous = !read_alike(part, type, theirs) || unreadable_headers(part) || ambiguous_boundary(type);
  Seal strongest = ambiguous ? stronger(seal, seal_of(theirs)) : seal;
  const std::vector<std::string_view> types = part.fields("Content-Type");
  if (types.size() > 1) {
    const MediaType first = parse_media_type(types[0]);
    for (std::string_view t : types) {
      const MediaType reading = parse_media_type(t);
      ambiguous = ambiguous || reading != first;
      strongest = stronger(strongest, seal_of(reading));
    }
  }
  if (!ambiguous && is_attached_message(type)) {
    // Its encoding says what the attached message is: one reading may show a signed message.
    const std::vector<std::string_view> encodings = part.fields("Content-Transfer-Encoding");
    for (std::size_t i = 1; i < encodings.size() && !ambiguous; ++i)
      ambiguous = parse_encoding(encodings[i]) != parse_encoding(encodings[0]);
  }
  return ambiguous ? stronger(strongest, Seal::Signed) : seal;
}

Seal seal_inside(const Part& leaf) { return inside(leaf, 0); }

}  // namespace mime_ops
