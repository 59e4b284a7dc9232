#pragma once
// The one rule that keeps signatures and ciphers whole: a part is sealed when a signed or
// encrypted entity covers it (at any depth, inside attached messages too, whether they are sent as
// they are or in base64 or quoted-printable), when it is a signature or the control part of a
// cipher itself, when it stands beside a detached signature (a signed message a gateway rewrote
// into another multipart), when it is an attached message that carries one, or when its headers disagree
// about its type (a verifier may read the one this program does not). Cutting a sealed part would
// leave a signature that no longer verifies, or lose encrypted content.
// The rule fails closed: what it cannot read in full (a body the parser does not hold, a decode or
// parse that fails, nesting deeper than the parser builds or than the rule looks, a header the
// parser reads otherwise than this program or that holds a byte its grammar does not allow, in an
// attached message too, which is parsed again on its own to be read with offsets) is taken
// as signed, up to the message's top-level leaf. A sealed part that runs into an enclosing boundary
// before its own close delimiter left the rest of itself, its signature perhaps, in the parts after
// it: those are kept too.
#include "mime_ops/header_params.hpp"

namespace mime_ops {

class Part;

enum class Seal { None, Signed, Encrypted };

// What a part of this type is by itself: multipart/signed, an S/MIME signed-data (or compressed)
// body, a signature part, a legacy PGP part that signs: Signed; multipart/encrypted, an S/MIME
// enveloped body, PGP/MIME's control part, a legacy PGP part that encrypts: Encrypted. Legacy PGP
// parts go by the names Mutt reads: application/pgp, application/x-pgp-message,
// application/pgp-signed, and a text/plain marked with a PGP action.
Seal seal_of(const MediaType& type);

// What the part's own headers make it: the seal of its type, or of the S/MIME type its name gives
// (*.p7m, *.p7s, *.p7c, *.p7z, whatever type it is sent as); Encrypted for a multipart/mixed that holds
// PGP/MIME's control part with a part after it (a PGP/MIME message as Exchange rewrites it); Signed
// for any other multipart that holds a detached signature, wherever it stands (a signed message as a
// gateway rewrites it, parts of its own added or not); for headers that disagree about the type (two
// Content-Type fields read as different values, an attached message's two Content-Transfer-Encoding fields,
// the parser's reading against this program's, a multipart's boundary given twice) or that cannot be read
// whole (a Content field with a NUL, or a stray byte before or in its type or a parameter's name), the
// strongest seal of any reading, and Signed at least.
Seal seal_of(const Part& part);

// The same reading split in two, for a walk that visits every part anyway: the seal of the part's
// own headers (seal_of without the detached signatures a multipart holds), and whether the part is
// a detached signature, which keeps every part beside it (and itself) as seal_of keeps the
// multipart that holds it. `second_of_two`: the part is the second of two, where a signature
// stands, so one whose headers cannot be read is taken for it.
struct OwnSeal {
  Seal seal = Seal::None;
  bool signature = false;
};
OwnSeal own_seal(const Part& part, bool second_of_two);

// The outermost seal within the message that an attached-message leaf carries, whether it is sent
// as it is or encoded (Signed when it cannot be read in full); none for any other leaf.
Seal seal_inside(const Part& leaf);

}  // namespace mime_ops
