/*
 * Finds where a message's headers stop and returns that prefix as a view into the caller's bytes.
 */
#include "mime_ops/header_block.hpp"

#include <algorithm>

namespace mime_ops {

std::string_view header_block(std::string_view raw) {
  if (raw.starts_with("\r\n") || raw.starts_with("\n")) return raw.substr(0, 0);  // no header at all
  const std::size_t crlf = raw.find("\r\n\r\n"), lf = raw.find("\n\n");
  // In "A: 1\r\n\r\nx" the match is at 4, so the block ends at 6.
  const std::size_t end = std::min(crlf == std::string_view::npos ? raw.size() : crlf + 2,
                                   lf == std::string_view::npos ? raw.size() : lf + 1);
  return raw.substr(0, end);
}

}  // namespace mime_ops
