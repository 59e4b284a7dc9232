#pragma once
// The path a deletion really acts on. A path text can name a file other than it seems to (a link
// among its folders, "..", a doubled separator); the deletion opens the parent folder once,
// judges the folder it actually opened, and then works relative to that same descriptor.
#include <expected>
#include <optional>
#include <string>
#include <string_view>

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

// True when `name` inside the folder `dir` is a mount point (something is mounted on it).
bool is_mount_point(int dir, const std::string& name);

}  // namespace disk
