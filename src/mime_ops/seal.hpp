#pragma once
// The one rule that keeps signatures and ciphers whole: a part is sealed when a signed or
// encrypted entity covers it (at any depth, inside attached messages too), when it is a signature
// or the control part of a cipher itself, or when it is an attached message that carries one.
// Cutting a sealed part would leave a signature that no longer verifies, or lose encrypted content.
#include "mime_ops/header_params.hpp"

namespace mime_ops {

class Part;

enum class Seal { None, Signed, Encrypted };

// What a part of this type is by itself: multipart/signed, an S/MIME signed-data (or compressed)
// body, a signature part: Signed; multipart/encrypted, an S/MIME enveloped body, PGP/MIME's
// control part: Encrypted.
Seal seal_of(const MediaType& type);

// The outermost seal of `part` or of anything under it, attached messages included.
Seal seal_within(const Part& part);

}  // namespace mime_ops
