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
  std::string upper;   // an overlay's upper folder (unescaped): what is written or deleted through it
  std::vector<std::string> lower;  // an overlay's lower folders, the topmost first (unescaped)
  bool metacopy = false;           // an overlay that may copy up a file's attributes without its bytes
  // btrfs: the subvolume the mount's root lies in, by id (0 when mountinfo does not say) and path.
  std::uint64_t subvol_id = 0;
  std::string subvol;
};

struct MountTable {
  std::vector<Mount> mounts;  // in mount order: a later mount on the same point hides the earlier

  // The visible mount that holds an absolute, normalized, link-free path; null when none does.
  const Mount* holding(std::string_view path) const;
  const Mount* by_id(int id) const;
};

// A part of a file system: its identity (Mount::fs, or a network share's source) and a folder in it.
struct Region {
  std::string fs;
  std::string folder;
};
// True when every file of `inner` is also in `outer`.
bool contains(const Region& outer, const Region& inner);

// A table from mountinfo's text; lines that cannot be read are left out.
MountTable parse_mountinfo(std::string_view text);
// The table of this process (an unreadable file gives an empty table).
MountTable read_mounts(const std::string& path = kMountInfo);

// Kernel and memory file systems, network views of the desktop and container layers: no
// user's disk space lives there.
bool is_pseudo(std::string_view fstype);
// A share of another computer (NFS, SMB, sshfs).
bool is_network(std::string_view fstype);
// A file system of a disk of this computer: read from a block device (or a ZFS pool), neither
// a pseudo file system nor a network share. FUSE counts only on a block device of its own
// (fuseblk: NTFS through ntfs-3g, exFAT through FUSE).
bool is_local_disk(const Mount& m);

// A scan of the whole computer: its root, and the folders below which external volumes are
// mounted. It reads every local disk mounted below the root, except those mounted there.
struct ComputerScope {
  std::string root = "/";
  std::vector<std::string> external = {"/media", "/run/media", "/mnt"};
};
// True when `point` is a mount point of an external volume: strictly below one of `external`.
bool is_external(std::string_view point, const std::vector<std::string>& external);

// A root of a walk: the path it is walked by, and that path with links resolved.
struct RootPath {
  std::string walk;
  std::string real;
};

// Which mount points inside the walked trees are entered, by the walk paths they are met at.
// A mount is entered when it shows a file system that holds one of the roots (or, in a scan of
// the computer, below its root, any local disk outside the external volumes' folders) and a
// part of it that no root and no mount entered before already shows; every other mount point is
// dropped (another volume, a pseudo file system, a bind mount of a folder already walked).
// On btrfs the part is judged within its subvolume: a mount of a whole subvolume is walked
// whatever other subvolume's walk holds it as a folder (that walk leaves it out, see
// scan/subvolumes.hpp), so a top-level mount is walked for what no other mount shows.
struct MountPlan {
  bool known = false;  // the mount table could be read
  std::unordered_set<std::string> entered;
  std::unordered_set<std::string> dropped;
  std::vector<Region> regions;            // what the walk reads: the roots' parts, then each mount entered
  std::vector<std::string> btrfs_starts;  // the walk paths of the roots and mounts entered on btrfs
};
MountPlan plan_mounts(const MountTable& table, const std::vector<RootPath>& roots,
                      const ComputerScope* computer = nullptr);

// The root's real path (links resolved), or the normalized path when it cannot be resolved.
std::string real_path_of(const std::string& path);

}  // namespace disk
