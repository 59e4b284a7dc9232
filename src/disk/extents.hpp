#pragma once
// Where files share their storage (reflinked copies, snapshots), removing one frees only the
// parts of it that no other file holds. The file system says which of a file's extents are
// shared (FIEMAP_EXTENT_SHARED) and where on its disk each lies.
#include <cstdint>
#include <optional>
#include <vector>

namespace disk {

// One stretch of a file's content, within the file's size.
struct Extent {
  std::uint64_t logical = 0;
  std::uint64_t physical = 0;
  std::uint64_t length = 0;
  bool placed = false;  // its place on the disk is known (not delayed, inline or encoded)
  bool shared = false;  // another file (or a snapshot) holds it too
};

// The file system of the open `fd` may keep extents of several files in common (btrfs, XFS,
// bcachefs, OCFS2, an overlay over one of them).
bool may_share_extents(int fd);

// The extents of the open regular file `fd` of `size` bytes, in order; none when its file system
// keeps no file's extents in common with another's (every byte of a file is its own there), or
// cannot say.
std::optional<std::vector<Extent>> shareable_extents(int fd, std::uint64_t size);

// What removing the last name of the open regular file `fd` of `size` bytes frees: what lies in its
// extents that no other file shares (none in its holes); its size where extents are not asked.
std::uint64_t own_bytes(int fd, std::uint64_t size);

// One copy of a content: its device and its extents (none: all its bytes are its own).
struct Placement {
  std::uint64_t dev = 0;
  std::optional<std::vector<Extent>> extents;
};
// Of copies of one content of `size` bytes each, the bytes the copies after the first take on the
// disk (their extents', none in holes) beyond what an earlier copy already holds there: what keeping one and
// removing the others frees, as far as the copies themselves tell.
std::uint64_t extra_storage(const std::vector<Placement>& copies, std::uint64_t size);

}  // namespace disk
