#pragma once
// The file kind of an attachment, as the dashboard groups them.
#include <string>
#include <string_view>

namespace db {

// The lower-cased extension of 1 to 6 bytes after the last ".", else the lower-cased part of
// the MIME type after its last "/".
std::string file_kind(std::string_view filename, std::string_view mime);
// The same into `out`, reusing its storage (one call per attachment row).
void file_kind_into(std::string_view filename, std::string_view mime, std::string& out);

}  // namespace db
