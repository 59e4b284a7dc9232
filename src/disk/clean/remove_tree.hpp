#pragma once
// Deleting a file or a whole folder without following any link and without entering a mount:
// each entry is removed relative to its opened folder, never by a path text.
#include <cstdint>
#include <optional>
#include <string>

#include "disk/clean/acted_path.hpp"
#include "util/error.hpp"

namespace disk {

struct Removal {
  std::uint64_t bytes = 0;           // what the regular files whose last name was removed gave back
  bool about = false;                // `bytes` is an estimate
  std::optional<util::Error> first;  // the first failure, naming the entry below `shown`
};

// Removes `name` inside the open folder `dir` (a link is removed as itself), when it is still
// `expected` (any entry when none is given). Folders are emptied first. Every entry is checked
// for being a mount point (the root of a mount, or on another mount than `dir`), whatever file
// system it shows: a mount is left whole, never entered, and so is every folder above it. Goes
// on past failures; `shown` is the text the caller knows the entry by.
Removal remove_at(int dir, const std::string& name, const std::string& shown,
                  std::optional<FileId> expected = std::nullopt);

inline constexpr const char* kMountLeft = "ponto de montagem, deixado inteiro";
inline constexpr const char* kChangedWhileRemoving = "mudou durante a remoção";

}  // namespace disk
