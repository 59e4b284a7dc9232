#pragma once
// Emptying the user's Trash: the home Trash and the ".Trash-$UID" (or ".Trash/$UID") at the top
// of every mounted volume, by deleting what their files/ and info/ hold.
#include <string>
#include <vector>

#include "db/locked.hpp"
#include "disk/mounts.hpp"
#include "disk/places.hpp"
#include "util/error.hpp"

namespace disk {

// The user's Trash folders that exist: owned by the user, real folders (no link, but the home
// Trash may be a link: the folder it names then), each once.
std::vector<std::string> trash_folders(const MountTable& mounts);

// The user this program runs for, as the owner of the Trash folders.
TrashOwner this_user();

// True when `path` (its folders followed) shows a place inside one of the user's Trash folders,
// through whatever mount: emptying the Trash takes it.
bool in_user_trash(const std::string& path);

// Empties them all; goes on past failures, the first of which is the error.
util::Result<void> empty_trash(const MountTable& mounts);

// Empties them all on the volumes mounted now and logs it; fails with what the system refused
// (nothing is logged then), or when the log cannot be written.
util::Result<void> empty_user_trash(db::Locked& db);

}  // namespace disk
