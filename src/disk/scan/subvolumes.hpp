#pragma once
// The btrfs subvolumes a walk meets. Each has a device number of its own, the same wherever it is
// seen (mounted, or nested as a folder in another): a subvolume walked through a mount of its
// own is left out where it is met again, and a read-only snapshot holds copies of files kept
// elsewhere, not files of their own.
#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "disk/scan/walker.hpp"

namespace disk {

struct Subvolume {
  std::uint64_t dev = 0;
  bool root = false;      // the open folder is the subvolume's own root
  bool snapshot = false;  // read-only, and made from another subvolume (or received as one)
};

// The subvolume that holds the open folder `fd`; none when it is not on btrfs, or, unless
// `any_folder`, when the folder is not a subvolume's root.
std::optional<Subvolume> subvolume_at(int fd, bool any_folder);

// True when the folder at `path` (followed) is the root of a btrfs subvolume; its device then.
std::optional<std::uint64_t> subvolume_root_dev(const char* path);

// What a scan's walk does with the subvolumes it meets, on the walker's threads. `starts`: the
// walk paths at which it enters btrfs (roots, mounts). A subvolume met as a folder below them
// that one of them shows whole is left to that one, and so is the very folder one of them
// starts at (a folder of a subvolume bound elsewhere, which a top-level mount also holds). A read-only
// snapshot met below them is left out of a scan of the computer; otherwise its files are counted but never
// offered as duplicates.
class SubvolumeWalk {
 public:
  SubvolumeWalk(const std::vector<std::string>& starts, bool computer);
  // False when the listed folder's entries are not to be walked.
  bool walks(const WalkBatch& batch);
  // A file on this device lies in a read-only snapshot met so far (its root is always listed first).
  bool in_snapshot(std::uint64_t dev);

 private:
  bool computer_;
  std::unordered_set<std::string> starts_;
  std::unordered_set<std::uint64_t> whole_;  // the devices of the subvolumes the starts show whole
  std::set<std::pair<std::uint64_t, std::uint64_t>> start_folders_;  // each start's device and inode
  std::mutex mutex_;
  std::unordered_set<std::uint64_t> snapshots_;
  std::atomic<bool> any_snapshot_{false};
};

}  // namespace disk
