#pragma once
// The mounted file systems, read from mountinfo: which file system each mount shows, where,
// and from which folder of it. Device numbers alone cannot tell a bind mount (same device,
// same files) from a new volume, nor keep the subvolumes of one btrfs file system together.
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace disk {

inline constexpr const char* kMountInfo = "/proc/self/mountinfo";

struct Mount {
  int id = 0;          // the mount id (statx's STATX_MNT_ID names the same mount)
  std::string point;   // where it is mounted (unescaped)
  std::string root;    // the folder of the file system it shows
  std::string fstype;  // "ext4", "btrfs", "fuse.gvfsd-fuse", ...
  std::string source;  // "/dev/sda1", ...
  std::string fs;      // the file system's identity: one value for all mounts of one file system
};

struct MountTable {
  std::vector<Mount> mounts;  // in mount order: a later mount on the same point hides the earlier

  // The visible mount that holds an absolute, normalized, link-free path; null when none does.
  const Mount* holding(std::string_view path) const;
  const Mount* by_id(int id) const;
};

// The other paths at which what `real` (a path inside the mount `m`) holds can be seen: through
// every other mount of the same file system whose folder holds it, and, for a mount that shows
// a folder rather than its file system's root (a bind mount), that folder's path in its file
// system. A bind of /etc at /srv/chroot/etc makes /srv/chroot/etc/passwd also /etc/passwd.
std::vector<std::string> other_places(const MountTable& table, const Mount& m, std::string_view real);

// A part of a file system: its identity (Mount::fs, or a network share's source) and a folder in it.
struct Region {
  std::string fs;
  std::string folder;
};
// True when every file of `inner` is also in `outer`.
bool contains(const Region& outer, const Region& inner);

// What a mount shows. A FUSE view of a folder of this computer (bindfs /real /media/view) or a
// share that this computer exports to itself shows the part of the file system that holds that
// folder; a network share is named by its server and path; any other mount shows its file
// system from the folder mountinfo gives.
Region shown_by(const MountTable& table, const Mount& m);

// A table from mountinfo's text; lines that cannot be read are left out.
MountTable parse_mountinfo(std::string_view text);
// The table of this process (an unreadable file gives an empty table).
MountTable read_mounts(const std::string& path = kMountInfo);

// Kernel and memory file systems, network views of the desktop and container layers: no
// user's disk space lives there.
bool is_pseudo(std::string_view fstype);

// A root of a walk: the path it is walked by, and that path with links resolved.
struct RootPath {
  std::string walk;
  std::string real;
};

// Which mount points inside the walked trees are entered, by the walk paths they are met at.
// A mount is entered when it shows a file system that holds one of the roots and a part of it
// that no root and no mount entered before already shows; every other mount point is dropped
// (another volume, a pseudo file system, a bind mount of a folder already walked).
struct MountPlan {
  bool known = false;  // the mount table could be read
  std::unordered_set<std::string> entered;
  std::unordered_set<std::string> dropped;
};
MountPlan plan_mounts(const MountTable& table, const std::vector<RootPath>& roots);

// The root's real path (links resolved), or the normalized path when it cannot be resolved.
std::string real_path_of(const std::string& path);

}  // namespace disk
