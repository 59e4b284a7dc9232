#pragma once
// Moving to the freedesktop Trash through GIO: the home Trash, or ".Trash-$UID" at the top of
// the file's own volume. A volume that cannot hold a Trash is an error for that item; nothing
// is ever deleted in its place. A move can be undone from the Trash's own records.
#include <cstdint>
#include <optional>
#include <string>

#include "disk/clean/acted_path.hpp"
#include "disk/clean/clean_result.hpp"
#include "disk/extents.hpp"
#include "util/error.hpp"

namespace disk {

// Moves the path (already judged and resolved: the real path acted on) to the Trash. The
// error's text is the failure description: a fixed phrase, the kind of failure, its details.
util::Result<void> move_to_trash(const std::string& real_path);

// An item that has left its place for the Trash: where it was, and what it was.
struct Trashed {
  util::UniqueFd parent;  // the folder it left
  std::string name;
  FileId id;   // as that folder showed it
  Freed size;  // what its removal would give back
};

// One path of `disk_trash`, as received (`shown`) and as the bytes it stands for: refused when
// protected, noted when gone, listed in `needs_admin` when the user cannot move it, else moved.
// What moved, not yet counted; none when it stayed (its line or entry is in `result`).
std::optional<Trashed> trash_move(const std::string& shown, const std::string& bytes, CleanResult& result);
void count(const Trashed& item, CleanResult& result);
// trash_move, then count.
void trash_one(const std::string& shown, const std::string& bytes, CleanResult& result);

// Takes the item out of the Trash (its entry in files/ and its .trashinfo) back to where it was,
// never over what stands there now. Fails naming where the item is.
util::Result<void> put_back(const Trashed& item);

}  // namespace disk
