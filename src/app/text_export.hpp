#pragma once
// Writing the interface's CSV and text exports.
#include <string>

#include "util/error.hpp"

namespace app {

// True when the path's file name ends in .csv or .txt, in any letter case.
bool exportable_name(const std::string& path);

// Writes the UTF-8 byte-order mark and `content` to `path`. The bytes go to a temporary file in
// the same folder that then replaces the target, so a failed export leaves an old file whole.
util::Result<void> write_text_file(const std::string& path, const std::string& content);

}  // namespace app
