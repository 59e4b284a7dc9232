#pragma once
// The header block of a raw message, as its bytes stand.
#include <string_view>

namespace mime_ops {

// Everything before the first empty line (CR LF or LF), that line left out; the whole text when
// there is none. A server's BODY[HEADER], which may carry the empty line, gives the same block.
std::string_view header_block(std::string_view raw);

}  // namespace mime_ops
