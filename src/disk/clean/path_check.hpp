#pragma once
// What the interface asks about a path before it offers to delete it: its size, whether it is
// a folder, whether deleting it needs administrator rights, and whether it is protected.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "disk/disk_index.hpp"
#include "disk/extents.hpp"
#include "util/json.hpp"

namespace disk {

struct PathCheck {
  std::string path;  // as the interface sent it
  std::uint64_t size = 0;
  bool is_dir = false;
  bool needs_admin = false;
  std::optional<std::string> protected_reason;
  bool size_approx = false;  // `size` is an estimate of what the disk gives back
  // The bytes its files hold as a file manager shows them (whatever the disk gives back): how
  // large a clean looks to the user, who is asked to confirm a large one.
  std::uint64_t length = 0;
};
util::Json to_json(const PathCheck& c);
util::Json to_json(const std::vector<PathCheck>& list);

// The check of each path text, in order, against the last scan (`index`, null before any): a
// folder the scan measured has the scan's size, anything else is measured now. A text that
// stands for no single file needs administrator rights and is protected by the reason why.
std::vector<PathCheck> check_paths(const DiskIndex* index, const std::vector<std::string>& texts);

// What a deletion of `path` gives back to the disk: a file's own storage (`own_bytes`), a link's
// blocks (at most its length); for a folder (a link to one is followed), the storage of the
// regular files below it on its own file system, read without following links. A file with other
// names counts only when they all go with it. 0 when nothing can be read. Beside it, the length
// of what it removes (the files' sizes, every name counted).
struct Removal {
  Freed freed;
  std::uint64_t length = 0;
};
Removal measure_removal(const std::string& path);
Freed size_of(const std::string& path);

// The file system that holds `path` (not followed) may share or encode files' extents.
bool extents_matter_at(const std::string& path);

// True when the user cannot write to the folder that holds `path` ("/" is tested itself), also
// when that folder does not exist or the path holds a NUL byte.
bool needs_admin(const std::string& path);

// True when the path itself (not followed) exists.
bool exists_here(const std::string& path);

}  // namespace disk
