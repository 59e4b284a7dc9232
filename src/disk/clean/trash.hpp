#pragma once
// Moving to the freedesktop Trash through GIO: the home Trash, or ".Trash-$UID" at the top of
// the file's own volume. A volume that cannot hold a Trash is an error for that item; nothing
// is ever deleted in its place.
#include <string>

#include "disk/clean/clean_result.hpp"
#include "util/error.hpp"

namespace disk {

// Moves the path (already judged and resolved: the real path acted on) to the Trash. The
// error's text is the failure description: a fixed phrase, the kind of failure, its details.
util::Result<void> move_to_trash(const std::string& real_path);

// One path of `disk_trash`, as received (`shown`) and as the bytes it stands for: refused when
// protected, noted when gone, listed in `needs_admin` when the user cannot move it, else moved
// and counted once it has left its place.
void trash_one(const std::string& shown, const std::string& bytes, CleanResult& result);

}  // namespace disk
