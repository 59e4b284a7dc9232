#pragma once
// From a path text the interface sends back to the bytes of the path it stands for. A name that
// is not valid UTF-8 reaches the interface with U+FFFD in it; that text names no file (or names
// another one, whose name holds a real U+FFFD), so it is never used as a path itself.
#include <string>

#include "disk/disk_index.hpp"
#include "util/error.hpp"

namespace disk {

// The path bytes `text` stands for: the text itself when it holds no U+FFFD; otherwise the one
// entry of the scan (or, for files the index does not keep, of its folder on the disk) whose
// text it is. None or several: refused.
util::Result<std::string> resolve_path(const DiskIndex& index, const std::string& text);

// The same before any scan (`index` null): a text with U+FFFD is then refused, since only the
// scan can say which file it stands for.
util::Result<std::string> real_bytes(const DiskIndex* index, const std::string& text);

}  // namespace disk
