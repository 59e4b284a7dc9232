#pragma once
// Cutting attachment parts out of a raw message, leaving every other byte as it was.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/error.hpp"

namespace mime_ops {

struct StripRequest {
  std::string part;                          // leaf number as the index stores it: "2", "1.2"
  std::optional<std::string> expected_name;  // when set, the part must still bear this name
  std::string note;                          // one line that takes the part's place
};

// The message with each requested leaf (headers and body) replaced by a short text part that
// names the removed file; the result is parsed again and checked before it is returned.
util::Result<std::string> strip_parts(std::string_view raw, const std::vector<StripRequest>& requests);

// The header each replacement part carries: a leaf with it was cut.
inline constexpr const char* kRemovedHeader = "X-Molvara-Removed";

// The replacement part for a removed file, with line end `eol`.
std::string replacement_part(std::string_view filename, std::string_view note, std::string_view eol);

}  // namespace mime_ops
