#pragma once
// Emptying the user's Trash: the home Trash and the ".Trash-$UID" (or ".Trash/$UID") at the top
// of every mounted volume, by deleting what their files/ and info/ hold.
#include <string>
#include <vector>

#include "disk/mounts.hpp"
#include "util/error.hpp"

namespace disk {

// The user's Trash folders that exist: owned by the user, real folders (no link), each once.
std::vector<std::string> trash_folders(const MountTable& mounts);

// Empties them all; goes on past failures, the first of which is the error.
util::Result<void> empty_trash(const MountTable& mounts);

}  // namespace disk
