#include "mime_ops/seal.hpp"

#include <string>
#include <vector>

#include "mime_ops/decode.hpp"
#include "mime_ops/message.hpp"
#include "mime_ops/param_name.hpp"
#include "util/ascii.hpp"
#include "util/base64.hpp"
#include "util/utf8.hpp"

namespace mime_ops {
namespace {

// Attached messages parsed on their own (encoded, or to be read with offsets) inside one another
// deeper than this are kept whole without a look.
constexpr int kMaxEncodedDepth = 8;

// How much of a part's content tells whether it is a detached signature: PGP's armour line (with
// room for a comment or blank lines before it), or an S/MIME SignedData up to its content type
// (its digest algorithms before it).
constexpr std::size_t kSignatureStart = 1024;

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
  if (leaf.is_message()) return Seal::Signed;  // the parser built no message in it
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
Seal seal_by_name(const std::vector<std::string>& names, const MediaType& type) {
  for (const std::string& name : names) {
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

// What a part's own headers say, read once for every question asked of them.
struct Headers {
  MediaType type;    // this program's reading
  MediaType theirs;  // the parser's
  std::vector<std::string> names;
  bool unreadable = false;
};

Headers read_headers(const Part& part) {
  Headers h{part.media_type(), part.parser_type(), {}, unreadable_headers(part)};
  h.names = names_of(part, h.type);
  return h;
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

// The header of a DER (or BER) element at `at`: its tag, where its content starts, and its length
// (none when indefinite); none when it runs past the bytes.
struct Element {
  unsigned char tag = 0;
  std::size_t content = 0;
  std::optional<std::size_t> length;
  std::size_t end() const { return content + length.value_or(0); }
};

std::optional<Element> element_at(std::string_view der, std::size_t at, unsigned char tag) {
  if (at + 2 > der.size() || static_cast<unsigned char>(der[at]) != tag) return std::nullopt;
  const auto first = static_cast<unsigned char>(der[at + 1]);
  if (first == 0x80) return Element{tag, at + 2, std::nullopt};
  if (first < 0x80) return Element{tag, at + 2, first};
  const std::size_t bytes = first & 0x7F;
  if (bytes > 4 || at + 2 + bytes > der.size()) return std::nullopt;
  std::size_t length = 0;
  for (std::size_t i = 0; i < bytes; ++i) length = length << 8 | static_cast<unsigned char>(der[at + 2 + i]);
  return Element{tag, at + 2 + bytes, length};
}

// S/MIME's detached signature: a ContentInfo of type id-signedData whose SignedData carries no
// content of its own (an opaque signed message is the same ContentInfo with the content in it).
bool is_detached_signed_data(std::string_view der) {
  static constexpr std::string_view kSignedData = "\x06\x09\x2A\x86\x48\x86\xF7\x0D\x01\x07\x02";
  const auto info = element_at(der, 0, 0x30);
  if (!info || der.substr(info->content).substr(0, kSignedData.size()) != kSignedData) return false;
  const auto wrapper = element_at(der, info->content + kSignedData.size(), 0xA0);
  const auto data = wrapper ? element_at(der, wrapper->content, 0x30) : std::nullopt;
  const auto version = data ? element_at(der, data->content, 0x02) : std::nullopt;
  const auto digests = version && version->length ? element_at(der, version->end(), 0x31) : std::nullopt;
  const auto encapsulated = digests && digests->length ? element_at(der, digests->end(), 0x30) : std::nullopt;
  const auto type = encapsulated ? element_at(der, encapsulated->content, 0x06) : std::nullopt;
  if (!type || !type->length || type->end() > der.size()) return false;
  // Nothing after the content type: the definite length ends there, or the indefinite one's
  // end-of-contents follows.
  if (encapsulated->length) return encapsulated->end() == type->end();
  return der.substr(type->end()).starts_with(std::string_view("\0\0", 2));
}

// How a detached signature's content begins: PGP's armour, or S/MIME's detached SignedData as it
// is or as base64 text.
bool begins_like_signature(std::string_view content) {
  // OpenPGP programs read the armour after a byte-order mark, blank lines or a comment.
  const std::size_t armour = content.find("-----BEGIN PGP SIGNATURE-----");
  if (armour != std::string_view::npos && (armour == 0 || content[armour - 1] == '\n')) return true;
  content = util::trim_white(content);
  if (is_detached_signed_data(content)) return true;
  // Base64 of a SignedData begins with "M" (its SEQUENCE tag); the first quads are enough.
  if (!content.starts_with('M')) return false;
  std::string text;
  for (std::size_t i = 0; i < content.size() && text.size() < kSignatureStart; ++i)
    if (content[i] != ' ' && content[i] != '\t' && content[i] != '\r' && content[i] != '\n')
      text += content[i];
  const auto der = util::unbase64(text.substr(0, text.size() / 4 * 4));
  return der && is_detached_signed_data(*der);
}

// The types a signature goes as when its name says what it is.
bool plain_file(const MediaType& t) { return t.is("application", "octet-stream") || t.type == "text"; }

// A detached signature by its type (as either reader takes it, in any of its Content-Type fields); by the
// names S/MIME and PGP/MIME give it (*.p7s, signature.asc, OpenPGP_signature.asc as Thunderbird names it),
// whatever type it is sent as; or an *.asc sent as octet-stream or text whose content begins like a signature
// (an
// *.asc may as well be a key or a cipher). A part whose headers cannot be read whole may be
// anything: it is taken for a signature where a signature stands (`second_of_two`), or when its
// content begins like one or cannot be read.
bool is_detached_signature(const Part& part, const Headers& h, bool second_of_two) {
  if (part.is_multipart()) return false;
  if (is_signature_type(h.type) || is_signature_type(h.theirs)) return true;
  for (std::string_view field : part.fields("Content-Type"))
    if (is_signature_type(parse_media_type(field))) return true;
  bool asc = false;
  for (const std::string& name : h.names) {
    if (ends_with(name, ".p7s") || name == "signature.asc" || name == "openpgp_signature.asc") return true;
    asc = asc || ends_with(name, ".asc");
  }
  if (h.unreadable && second_of_two) return true;
  if (!h.unreadable && !(asc && (plain_file(h.type) || plain_file(h.theirs)))) return false;
  const auto start = decoded_start(part, kSignatureStart);
  return !start || begins_like_signature(*start);
}

// A signed message as gateways and list servers rewrite it: the multipart/signed made another
// multipart, its content, its signature and its boundary kept, perhaps with parts of the gateway's
// own before or after them (a banner, a disclaimer, a footer); the signature still verifies over
// the content. Which of the parts it covers cannot be told without checking it, so a detached
// signature keeps every part beside it. In two parts, the second is where the signature stands.
bool holds_detached_signature(const Part& part) {
  const std::vector<Part> kids = part.children();
  for (std::size_t i = 0; i < kids.size(); ++i)
    if (is_detached_signature(kids[i], read_headers(kids[i]), kids.size() == 2 && i == 1)) return true;
  return false;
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

namespace {

// seal_of without the detached signatures a multipart holds.
Seal own_seal_of(const Part& part, const Headers& h) {
  const MediaType& type = h.type;
  Seal seal = stronger(seal_of(type), seal_by_name(h.names, type));
  if (part.is_multipart() && type.is("multipart", "mixed") && holds_pgp_control(part))
    seal = stronger(seal, Seal::Encrypted);
  bool ambiguous = !read_alike(part, type, h.theirs) || h.unreadable || ambiguous_boundary(type);
  Seal strongest = ambiguous ? stronger(seal, seal_of(h.theirs)) : seal;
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

}  // namespace

Seal seal_of(const Part& part) {
  const Seal seal = own_seal_of(part, read_headers(part));
  return seal == Seal::None && part.is_multipart() && holds_detached_signature(part) ? Seal::Signed : seal;
}

OwnSeal own_seal(const Part& part, bool second_of_two) {
  const Headers h = read_headers(part);
  return {own_seal_of(part, h), is_detached_signature(part, h, second_of_two)};
}

Seal seal_inside(const Part& leaf) { return inside(leaf, 0); }

}  // namespace mime_ops
