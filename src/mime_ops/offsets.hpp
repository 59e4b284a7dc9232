#pragma once
// Byte offsets of every part of a parsed message (internal to the message parse).
#include <cstddef>
#include <string_view>
#include <unordered_map>

#include "mime_ops/message.hpp"

typedef struct _GMimeStream GMimeStream;

namespace mime_ops {

using OffsetMap = std::unordered_map<const GMimeObject*, Offsets>;

// A leaf's content as the parser read it: a bounded window on the stream it parsed; none for a
// part that is not a leaf or has no content.
GMimeStream* content_stream(GMimeObject* o);

// The offsets of `root` and of every part below it that is not inside an attached message.
// `raw` is what the parser read, from a seekable stream; `headers_begin` is where the message's
// header block starts.
OffsetMap compute_offsets(GMimeObject* root, std::string_view raw, std::size_t headers_begin);

}  // namespace mime_ops
