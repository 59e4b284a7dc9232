#pragma once
// The path a deletion really acts on. A path text can name a file other than it seems to (a link
// among its folders, "..", a doubled separator, a bind mount of a system folder); the deletion
// opens the parent folder once, judges the folder it actually opened, and then works relative
// to that same descriptor. Deleting as root goes further: the program checks each target as the
// user and hands the helper what it checked; the helper walks there again without following
// any link and acts only when it reaches the very same folder and entry.
#include <sys/stat.h>
#include <sys/types.h>

#include <compare>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "disk/mounts.hpp"
#include "util/unique_fd.hpp"

namespace disk {

struct Target {
  util::UniqueFd parent;  // the opened parent folder (O_PATH)
  std::string real;       // the opened parent's own path joined with the last component
  std::string name;       // the last component, unchanged (a link is acted on as itself)
};

struct TargetError {
  enum Kind { Refused, Unreachable } kind;
  std::string reason;  // Refused: the protection reason; Unreachable: the system's error text
};

// Judges `path` (see deletion_refusal) and opens its parent. Unreachable: the parent cannot be
// opened, so there is nothing there to act on.
std::expected<Target, TargetError> open_target(std::string_view path, const std::optional<std::string>& home);

// A file's identity: the same device and inode is the same file, whatever its path.
struct FileId {
  std::uint64_t dev = 0;
  std::uint64_t ino = 0;
  auto operator<=>(const FileId&) const = default;
};
FileId id_of(const struct stat& st);

// One target as the program checked it: the resolved path and what it found there.
struct Checked {
  std::string real;  // no link, no "..": the parent's own path and the last component
  FileId parent;
  FileId target;
};

// open_target, then the target's own metadata (not followed). Unreachable also when the target
// cannot be read as this user: what the user cannot see is not counted as there.
std::expected<Checked, TargetError> check_target(std::string_view path,
                                                 const std::optional<std::string>& home);
// What check_target finds there, refused only when the path is not absolute and canonical: for
// the copy a duplicate clean keeps, which is never deleted, wherever it is.
std::expected<Checked, TargetError> locate_target(std::string_view path);

// Opens the folder that holds `real` (absolute, canonical) one component at a time from "/",
// following no link (a magic link of /proc neither). The errno of the first step that fails.
std::expected<util::UniqueFd, int> open_parent_nofollow(std::string_view real);

// True for the errors that mean the path no longer leads anywhere: a missing or unsearchable
// folder, a file or link where a folder was, a path too long.
bool leads_nowhere(int err);

// The refusal for the entry `name` in the opened folder `parent`, which is at `real`'s parent:
// the text rules on `real`, and on every other path that shows the same place (a bind mount or a
// FUSE view of a protected folder) or a part of it (a protected folder bound from inside it); a
// mount point. None when nothing refuses it.
std::optional<std::string> judge_place(int parent, const std::string& real, const std::string& name,
                                       const std::optional<std::string>& home);

// True when `name` inside the folder `dir` is a mount point (something is mounted on it).
bool is_mount_point(int dir, const std::string& name);

// The path of an open folder as the system knows it (no links, no ".."); none when it has none.
std::optional<std::string> path_of(int fd);

// The path in an overlay's upper folder of `real` (see upper_path), only where that upper folder
// is seen from here: the mount table of a container names it by a path of the host.
std::optional<std::string> seen_upper_path(const Mount& m, std::string_view real);

// The mount id of an open file (0 when the system does not say).
std::uint64_t mount_id_of(int fd);

}  // namespace disk
