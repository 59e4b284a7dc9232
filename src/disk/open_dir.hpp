#pragma once
// Opening folders whose paths may be longer than the system takes in one call.
#include <string>
#include <string_view>
#include <vector>

namespace disk {

// Opens `path` below the descriptor `base` (AT_FDCWD for the working folder) one piece of whole
// components at a time, each shorter than PATH_MAX. `last_flags` apply to the final piece.
// Returns the descriptor, or -1 with errno set.
int open_pieces(int base, std::string_view path, int last_flags);

// A folder by its full path, of any length. Links on the way are followed; a link as the last
// component only when `follow_last` is true.
int open_folder(std::string_view path, bool follow_last = true);

// The names in an open folder ("." and ".." left out); none when it cannot be read.
std::vector<std::string> entry_names(int folder);

}  // namespace disk
