#pragma once
// A leaf's content with its transfer encoding undone, exactly or not at all: a save must never
// write a truncated or garbled file.
#include <cstddef>
#include <optional>
#include <string>

#include "mime_ops/leaf_parts.hpp"
#include "util/error.hpp"

namespace mime_ops {

// The decoded bytes of the leaf. 7bit, 8bit, binary and no encoding give the body as it is; base64
// and quoted-printable must be well formed. Any other encoding, a damaged body, or one the parser
// does not hold, fails with a text that names the part.
util::Result<std::string> decode_content(const LeafPart& leaf);

// The first `bytes` bytes of the part's decoded content (all of it when it is shorter), decoding
// only as far as they need; none when the body cannot be reached or its start cannot be decoded.
std::optional<std::string> decoded_start(const Part& part, std::size_t bytes);

}  // namespace mime_ops
