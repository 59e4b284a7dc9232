#pragma once
// A leaf's content with its transfer encoding undone, exactly or not at all: a save must never
// write a truncated or garbled file.
#include <string>

#include "mime_ops/leaf_parts.hpp"
#include "util/error.hpp"

namespace mime_ops {

// The decoded bytes of the leaf. 7bit, 8bit, binary and no encoding give the body as it is; base64
// and quoted-printable must be well formed. Any other encoding, a damaged body, or one the parser
// does not hold, fails with a text that names the part.
util::Result<std::string> decode_content(const LeafPart& leaf);

}  // namespace mime_ops
