#pragma once
// A structured header field (Content-Type, Content-Disposition) split into its value and its
// parameters, read the way IMAP servers read them for BODYSTRUCTURE, so that a raw message and the
// server's view of it yield the same parameters.
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace mime_ops {

using Params = std::vector<std::pair<std::string, std::string>>;  // (key in lower case, raw
                                                                  // value)

struct FieldValue {
  std::string value;  // "application/pdf", "attachment": unfolded, white space trimmed
  Params params;      // in header order; quoted values unquoted, bytes otherwise
                      // untouched
};

// `raw` is the field's value as written, folding included.
FieldValue parse_field(std::string_view raw);

}  // namespace mime_ops
