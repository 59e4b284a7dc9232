#pragma once
// Groups of identical large files among those the last scan kept: equal size, then equal
// digest of the first 65,536 bytes, then equal digest of the whole content. The size groups
// are hashed on every core.
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "disk/clean/hash_file.hpp"
#include "disk/disk_index.hpp"
#include "disk/records.hpp"
#include "util/json.hpp"

namespace disk {

// What the search read of one file of a group: kept so that a clean can check, before it
// removes a copy, that the copy it keeps is still that file with that content.
struct DupMark {
  std::string bytes;  // the path's bytes
  FileId id;
  Digest digest;  // of the whole content
};

struct DupGroup {
  std::uint64_t size = 0;
  std::uint64_t wasted = 0;      // what removing every copy but one gives back to the disk
  bool wasted_approx = false;    // `wasted` is an estimate
  std::vector<FileEntry> files;  // in the order the scan met them
  std::vector<DupMark> marks;    // beside `files`, one for one (not sent to the interface)
};
util::Json to_json(const DupGroup& g);
util::Json to_json(const std::vector<DupGroup>& list);

// A file of the index and the bytes of the path its text stands for.
struct DupCandidate {
  FileEntry entry;
  std::string bytes;
};

// The index's files of at least `min_size` bytes, in index order, each with its real path. A
// text that stands for several files names none of them for sure and is left out.
std::vector<DupCandidate> dup_candidates(const DiskIndex& index, std::uint64_t min_size);

// Called once per size group after its partial digests: files taken up so far, files in all
// size groups, the path of the group's first file. From the hashing threads, one at a time.
using DupProgress = std::function<void(std::uint64_t done, std::uint64_t total, const std::string& first)>;

inline constexpr std::size_t kMaxDupGroups = 500;

// The groups, most wasted space first, at most 500. One file reached by several paths (a hard
// link, a bind mount) counts once: its copies are not copies. A file whose length is no longer
// the recorded one is left out. `cancel` is read as each size group is taken up and between
// two chunks of every file's hash; a size group it cut short gives nothing. `threads` 0: one per
// logical processor.
std::vector<DupGroup> duplicates(const std::vector<DupCandidate>& candidates, const std::atomic<bool>& cancel,
                                 const DupProgress& progress, std::size_t threads = 0);

}  // namespace disk
