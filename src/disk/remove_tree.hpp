#pragma once
// Deleting a file or a whole folder without following any link and without leaving the file
// system it is on: each entry is removed relative to its opened folder, never by a path text.
#include <sys/types.h>

#include <string>

#include "util/error.hpp"

namespace disk {

// Removes `name` inside the open folder `dir` (a link is removed as itself). Folders are emptied
// first; an entry on another device than `dev` is left where it is (and so is every folder
// above it). Goes on past failures; the first one is the error, naming the entry below `shown`
// (the text the caller knows the target by).
util::Result<void> remove_at(int dir, const std::string& name, dev_t dev, const std::string& shown);

}  // namespace disk
