#include "mime_ops/seal.hpp"

#include <string>
#include <vector>

#include "mime_ops/decode.hpp"
#include "mime_ops/message.hpp"
#include "util/ascii.hpp"

namespace mime_ops {
namespace {

// Attached messages encoded inside one another deeper than this are kept whole without a look.
constexpr int kMaxEncodedDepth = 8;

Seal stronger(Seal a, Seal b) { return static_cast<int>(a) >= static_cast<int>(b) ? a : b; }

Seal within(const Part& part, int depth);

// An attached message sent base64 or quoted-printable is an opaque leaf to the parser: it is
// decoded and parsed on its own to be looked into. One that does not decode, or sits too deep, may
// hide a seal all the same: it is kept whole.
Seal inside_encoded(const Part& leaf, int depth) {
  if (depth >= kMaxEncodedDepth) return Seal::Signed;
  const auto bytes = decode_content(LeafPart{"", leaf});
  if (!bytes) return Seal::Signed;
  const auto message = parse(*bytes);
  return message ? within(message->root(), depth + 1) : Seal::None;
}

Seal inside(const Part& leaf, int depth) {
  if (auto inner = leaf.attached()) return within(*inner, depth);
  if (leaf.media_type().is("message", "rfc822") && leaf.kind() != PartKind::Message)
    return inside_encoded(leaf, depth);
  return Seal::None;
}

Seal within(const Part& part, int depth) {
  if (const Seal own = seal_of(part); own != Seal::None) return own;
  if (!part.is_multipart()) return inside(part, depth);
  for (const Part& child : part.children())
    if (const Seal s = within(child, depth); s != Seal::None) return s;
  return Seal::None;
}

}  // namespace

Seal seal_of(const MediaType& t) {
  if (t.type == "multipart") {
    if (t.subtype == "signed") return Seal::Signed;
    if (t.subtype == "encrypted") return Seal::Encrypted;
    return Seal::None;
  }
  if (t.type != "application") return Seal::None;
  const std::string_view s = t.subtype;
  if (s == "pkcs7-signature" || s == "x-pkcs7-signature" || s == "pgp-signature") return Seal::Signed;
  if (s == "pgp-encrypted") return Seal::Encrypted;
  if (s == "pkcs7-mime" || s == "x-pkcs7-mime") {
    // Without an smime-type the body may be either: it is kept whole all the same.
    const std::string kind = util::ascii_lower(t.param("smime-type").value_or(""));
    return kind == "enveloped-data" || kind == "authenveloped-data" ? Seal::Encrypted : Seal::Signed;
  }
  if (s == "pgp") {
    // PGP armour as mailers sent it before PGP/MIME: x-action says what it does (encrypt,
    // encryptsign, sign, signclear); without one it is kept whole all the same.
    const std::string action = util::ascii_lower(t.param("x-action").value_or(""));
    return action.find("encrypt") != std::string::npos ? Seal::Encrypted : Seal::Signed;
  }
  return Seal::None;
}

Seal seal_of(const Part& part) {
  const MediaType type = part.media_type();
  const Seal seal = seal_of(type);
  bool ambiguous = false;
  Seal strongest = seal;
  const std::vector<std::string_view> types = part.fields("Content-Type");
  if (types.size() > 1) {
    const MediaType first = parse_media_type(types[0]);
    for (std::string_view t : types) {
      const MediaType reading = parse_media_type(t);
      ambiguous = ambiguous || reading != first;
      strongest = stronger(strongest, seal_of(reading));
    }
  }
  if (!ambiguous && type.is("message", "rfc822")) {
    // Its encoding says what the attached message is: one reading may show a signed message.
    const std::vector<std::string_view> encodings = part.fields("Content-Transfer-Encoding");
    for (std::size_t i = 1; i < encodings.size() && !ambiguous; ++i)
      ambiguous = parse_encoding(encodings[i]) != parse_encoding(encodings[0]);
  }
  return ambiguous ? stronger(strongest, Seal::Signed) : seal;
}

Seal seal_inside(const Part& leaf) { return inside(leaf, 0); }

}  // namespace mime_ops
