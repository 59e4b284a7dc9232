#pragma once
// The text helpers live in util now; these names stay only until the summaries built in
// imap_src name util's own.
#include <string_view>

#include "util/ascii.hpp"
#include "util/utf8.hpp"

namespace mime_ops {

using util::ascii_lower;
using util::is_blank;
using util::lossy_utf8;
using util::lower;
inline std::string_view trim_end(std::string_view text) { return util::trim_white_end(text); }

}  // namespace mime_ops
