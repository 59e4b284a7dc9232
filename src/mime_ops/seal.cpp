#include "mime_ops/seal.hpp"

#include "mime_ops/message.hpp"
#include "util/ascii.hpp"

namespace mime_ops {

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
  return Seal::None;
}

Seal seal_within(const Part& part) {
  if (const Seal own = seal_of(part.media_type()); own != Seal::None) return own;
  if (auto inner = part.attached()) return seal_within(*inner);
  for (const Part& child : part.children())
    if (const Seal s = seal_within(child); s != Seal::None) return s;
  return Seal::None;
}

}  // namespace mime_ops
