#pragma once
// The parallel directory walker: lists folders on a pool of its own threads, one metadata read
// per entry without following links, no depth limit, and hands each listed folder to the
// calling thread as one batch. Folders are opened relative to their parent's descriptor, and
// only a bounded number of descriptors stays open, so no path length or depth stops it.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace disk {

enum class EntryType : std::uint8_t { Dir, File, Link, Other, Error };

struct WalkEntry {
  std::string name;  // raw bytes
  EntryType type = EntryType::Other;
  bool text_ok = true;       // the name is valid UTF-8
  bool mount_root = false;   // a directory on which something is mounted
  bool mount_known = false;  // the system says whether it is a mount root
  std::uint64_t size = 0;
  std::uint64_t blocks = 0;  // 512-byte blocks
  std::uint64_t nlink = 0;
  std::uint64_t dev = 0;
  std::uint64_t ino = 0;
  std::int64_t mtime = 0;
  // Filled in by the filter on the walker's thread.
  std::string ext;
  std::int8_t kind = -1;
  bool in_snapshot = false;  // in a read-only snapshot: counted, never a duplicate to clean
};

// What a filter worked out about a listed folder as a whole, handed to the reader with it.
struct WalkNote {
  virtual ~WalkNote() = default;
};

struct WalkBatch {
  std::string dir;  // the listed folder's path: the root joined with the names below it
  bool dir_text_ok = true;
  bool failed = false;  // it could not be opened, or its listing broke off
  std::vector<WalkEntry> entries;
  std::unique_ptr<WalkNote> note;  // set by the filter, if it wants
  int fd = -1;                     // the listed folder, open while the filter sifts it (only then)
};

// Runs on the walker's threads, once per listed folder, before its entries are handed on or
// descended into: drops entries (erase them) and may annotate the rest. Must be thread-safe.
class WalkFilter {
 public:
  virtual ~WalkFilter() = default;
  virtual void sift(WalkBatch& batch) = 0;
  // Whether sub-folders need their own metadata read (a folder's type from the listing is
  // enough when the filter knows the mount points by path).
  virtual bool dir_metadata() const { return true; }
};

struct WalkOptions {
  // A root that is a link to a folder is walked as that folder; with false it is not followed,
  // like every link below it, and reads as a folder that cannot be listed.
  bool follow_root_link = true;
  std::size_t threads = 0;   // 0: one per logical processor
  std::size_t max_open = 0;  // descriptors kept open for pending sub-folders; 0: from the limit
};

// Walks `root` and everything below it. `take` runs on the calling thread for each listed
// folder, the root's first; returning false ends the walk.
void walk(const std::string& root, WalkFilter& filter, const std::function<bool(WalkBatch&)>& take,
          const WalkOptions& options = {});

}  // namespace disk
