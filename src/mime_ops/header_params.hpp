#pragma once
// The structured header fields of a part (Content-Type, Content-Disposition,
// Content-Transfer-Encoding) read into values, the way IMAP servers read them for BODYSTRUCTURE:
// tokens and quoted strings, with comments, white space and folding between them ignored. Every
// type the program compares comes from here, never from the header's text.
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace mime_ops {

using Params = std::vector<std::pair<std::string, std::string>>;  // (key in lower case, raw
                                                                  // value)

// A media type: "multipart/signed (S/MIME); Protocol=x" and "Multipart / signed;protocol=x" are the
// same value.
struct MediaType {
  std::string type;     // ASCII lower case; empty when the field holds no readable type
  std::string subtype;  // ASCII lower case; empty when it has none
  Params params;        // in header order; values unquoted, bytes otherwise untouched

  bool is(std::string_view t, std::string_view s) const { return type == t && subtype == s; }
  bool operator==(const MediaType&) const = default;
  std::string text() const { return type + "/" + subtype; }  // "application/pdf"
  // The first value of parameter `key` (lower case), none without one.
  std::optional<std::string_view> param(std::string_view key) const;
};

// `raw` is the field's value as written, folding and comments included.
MediaType parse_media_type(std::string_view raw);
// The type the server sent as two tokens (BODYSTRUCTURE), with its parameters: case folded as a
// parsed header's is, so both paths give one value.
MediaType media_type_of(std::string_view type, std::string_view subtype, Params params);

// A Content-Disposition: its type token and parameters.
struct FieldValue {
  std::string value;  // "attachment", "inline": ASCII lower case
  Params params;      // as in MediaType
};
FieldValue parse_field(std::string_view raw);
// A disposition the server sent as a token and parameters, case folded as a parsed one is.
FieldValue field_of(std::string_view value, Params params);

// Whether a Content-Type, Content-Disposition or Content-Transfer-Encoding value as the message
// writes it (folding included) holds only bytes its grammar allows where they stand: no NUL
// anywhere; before the first token, in the type, the subtype and each parameter's name (comments
// there included), printable ASCII, white space and folding alone; no control byte in any comment.
// A parameter's value may hold any other byte (an unquoted UTF-8 file name). Readers that drop or
// keep a stray byte elsewhere see different types.
bool readable_field(std::string_view written);

// A Content-Transfer-Encoding in ASCII lower case: its token when nothing but comments follows,
// else the whole value trimmed (an encoding no decoder knows).
std::string parse_encoding(std::string_view raw);

}  // namespace mime_ops
