#pragma once
// What removing a file gives back to its disk. Never more than the blocks the file holds
// (st_blocks × 512): holes hold nothing, and what the system allocated ahead (unwritten extents,
// blocks past the end) goes with it. Where files may share their storage (reflinked copies,
// snapshots) only what no other file holds; where the file system stores extents encoded
// (compressed) each counts for what it takes on the disk. Both are asked of the file system
// (FIEMAP) only where it may do either; elsewhere the blocks are the answer, and cost nothing
// beyond the stat already made.
#include <sys/stat.h>

#include <cstdint>
#include <optional>
#include <vector>

namespace disk {

// A count of bytes given back, and whether it is an estimate: the file system does not say
// exactly what some of them take (a compressed extent's stored length), or could not be asked.
struct Freed {
  std::uint64_t bytes = 0;
  bool about = false;

  Freed& operator+=(const Freed& o) {
    bytes += o.bytes;
    about = about || o.about;
    return *this;
  }
  bool operator==(const Freed&) const = default;
};

// One stretch of a file's content.
struct Extent {
  std::uint64_t logical = 0;
  std::uint64_t physical = 0;
  std::uint64_t length = 0;  // in the file
  std::uint64_t disk = 0;    // what it takes on the disk: less than `length` where compressed
  bool placed = false;       // its place on the disk is known (not delayed or inline)
  bool shared = false;       // another file (or a snapshot) holds it too
  bool estimated = false;    // `disk` is worked out: the kernel gives no stored length
};

// The file system of the open `fd` may keep extents of several files in common or store them
// encoded (btrfs, XFS, bcachefs, OCFS2, an overlay over one of them). Not ZFS: it has no FIEMAP,
// and its blocks count its compression.
bool extents_matter(int fd);

// The extents of the open regular file `fd`, which holds `allocated` bytes, in the file's order;
// none when its file system neither shares nor encodes extents, or cannot say. An encoded
// extent's stored length is the distance to the next stretch of the file on the disk (a
// compressed extent is written right before the next one, and never takes more than its
// length); where the file has none there, the file's other encoded extents' ratio, or its
// allocated bytes prorated.
std::optional<std::vector<Extent>> file_extents(int fd, std::uint64_t allocated);

// What one file's storage is made of, as far as the file system tells.
struct Storage {
  std::uint64_t dev = 0;
  std::uint64_t allocated = 0;  // st_blocks × 512
  bool asked = false;           // its extents matter there (they are in `extents` when they could be read)
  std::optional<std::vector<Extent>> extents;
};
Storage storage_of(int fd, const struct stat& st);

// What removing the last names of the files `gone` gives back while the files `stays` stay:
// each gone file's allocated bytes at most; none of what a staying file, an earlier gone file or
// (a shared extent no file of either list holds) a file outside holds. A file whose extents
// matter but could not be read counts its allocated bytes, as an estimate.
Freed freed_by(const std::vector<Storage>& stays, const std::vector<Storage>& gone);

// What removing the last name of the open regular file `fd` gives back.
Freed own_bytes(int fd);

}  // namespace disk
