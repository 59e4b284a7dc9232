#pragma once
// Decoding of a part's file name from raw Content-Type and Content-Disposition parameters.
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace mime_ops {

using Params = std::vector<std::pair<std::string, std::string>>;  // (key in lower case, raw value)

// The decoded file name that the parameters carry (RFC 2231 and RFC 2047 forms), the
// disposition's "filename" before the type's "name"; none when absent or blank.
std::optional<std::string> decode_param_name(const Params& type_params, const Params& disposition_params);

// Appends one header parameter per pair to a header line being built.
void push_params(std::string& block, const Params& params);

}  // namespace mime_ops
