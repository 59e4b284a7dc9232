// The walk of a scan and everything counted during it, on the calling thread.
#include "disk/scan/scan.hpp"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <ctime>
#include <memory>
#include <unordered_set>

#include "disk/paths.hpp"
#include "disk/scan/categories.hpp"
#include "disk/scan/scan_totals.hpp"
#include "disk/scan/scan_work.hpp"
#include "disk/scan/subvolumes.hpp"
#include "disk/scan/top_list.hpp"
#include "disk/scan/walker.hpp"

namespace disk {

namespace {

constexpr std::uint64_t kProgressEvery = 5000;

struct PairHash {
  std::size_t operator()(const std::pair<std::uint64_t, std::uint64_t>& p) const {
    return std::hash<std::uint64_t>()(p.first * 0x9E3779B97F4A7C15ull ^ p.second);
  }
};

// The smallest size a file must have to still enter a full bounded list: 0 while the list
// has room. Raised by the counting thread as the lists fill, read by the filter; a value read
// late is only lower, so the filter then hands on more files than needed, never fewer.
struct TopFloors {
  std::atomic<std::uint64_t> largest{0};
  std::array<std::atomic<std::uint64_t>, kKindCount> kinds{};

  static void raise(std::atomic<std::uint64_t>& floor, const std::vector<FileEntry>& list, std::size_t n) {
    if (list.size() == n) floor.store(list.front().size + 1, std::memory_order_relaxed);
  }
};

// A list whose first N items live in place, the rest on the heap: a folder's note is made once
// per folder, and most folders have few files and fewer kinds of extension.
template <class T, std::size_t N>
class InlineList {
 public:
  std::size_t size() const { return size_; }
  T& operator[](std::size_t i) { return i < N ? head_[i] : rest_[i - N]; }
  const T& operator[](std::size_t i) const { return i < N ? head_[i] : rest_[i - N]; }
  T& push_back(T item) {
    if (size_++ < N) return head_[size_ - 1] = std::move(item);
    return rest_.emplace_back(std::move(item));
  }

 private:
  std::array<T, N> head_{};
  std::vector<T> rest_;
  std::size_t size_ = 0;
};

// A folder's plain files summed on the walker's thread, so the counting thread adds one figure
// per folder rather than one per file. Plain: a single link, below the large-file size, and
// too small for any list it could enter.
struct FolderSum final : WalkNote {
  DirStat stat;  // its size, alloc, files and newest
  InlineList<std::pair<std::string, Tally>, 8> extensions;
  std::array<Tally, kAgeFloors.size()> ages{};
  std::array<Tally, kKindCount> kinds{};
  // In the order summed, for the bytes of a progress call; a plain file is below kLargeFile.
  InlineList<std::uint32_t, 32> sizes;
  static_assert(kLargeFile <= UINT32_MAX);

  void add(WalkEntry& e, std::int64_t now) {
    const std::optional<std::int64_t> modified = known_time(e.mtime);
    stat.size += e.size;
    stat.alloc += e.blocks * 512;
    ++stat.files;
    if (modified && *modified > stat.newest) stat.newest = *modified;
    Tally* ext = nullptr;
    for (std::size_t i = 0; i < extensions.size() && !ext; ++i)
      if (extensions[i].first == e.ext) ext = &extensions[i].second;
    if (!ext) ext = &extensions.push_back({std::move(e.ext), Tally{}}).second;
    ++ext->files;
    ext->bytes += e.size;
    if (modified) {
      Tally& age = ages[age_slot(now - *modified)];
      ++age.files;
      age.bytes += e.size;
    }
    if (e.kind >= 0) {
      Tally& k = kinds[static_cast<std::size_t>(e.kind)];
      ++k.files;
      k.bytes += e.size;
    }
    sizes.push_back(static_cast<std::uint32_t>(e.size));
  }
};

// The per-folder filter: exclusions, mount points, each file's extension and category, and the
// sum of the folder's plain files, worked out here so the counting thread only adds.
class ScanFilter : public WalkFilter {
 public:
  ScanFilter(const std::vector<std::string>& exclusions, MountPlan plan, bool computer, std::int64_t now,
             const TopFloors& floors)
      : plan_(std::move(plan)), subvolumes_(plan_.btrfs_starts, computer), now_(now), floors_(floors) {
    for (const std::string& e : exclusions) {
      std::string n = normalize(e);
      excluded_parents_.insert(std::string(parent_of(n)));
      excluded_.insert(std::move(n));
    }
  }

  bool excluded(const std::string& path) const { return excluded_.contains(path); }

  // With a readable mount table every mount point is known by its path.
  bool dir_metadata() const override { return !plan_.known; }

  void sift(WalkBatch& batch) override {
    if (!subvolumes_.walks(batch)) {
      batch.entries.clear();
      return;
    }
    const bool check_names = excluded_parents_.contains(batch.dir);
    std::optional<FolderMarks> marks;
    std::unique_ptr<FolderSum> sum;
    std::size_t kept = 0;
    for (std::size_t i = 0; i < batch.entries.size(); ++i) {
      WalkEntry& e = batch.entries[i];
      if (!keep(batch.dir, e, check_names)) continue;
      if (e.type == EntryType::File) {
        e.in_snapshot = e.size >= kLargeFile && subvolumes_.in_snapshot(e.dev);
        if (!marks) marks.emplace(batch.dir);
        e.ext = extension_of(e.name);
        auto kind = marks->classify(e.name, e.ext);
        e.kind = kind ? static_cast<std::int8_t>(*kind) : -1;
        if (plain(e)) {
          if (!sum) sum = std::make_unique<FolderSum>();
          sum->add(e, now_);
          continue;
        }
      }
      if (kept != i) batch.entries[kept] = std::move(e);
      ++kept;
    }
    batch.entries.resize(kept);
    batch.note = std::move(sum);
  }

 private:
  // Whether a file can go into its folder's sum. The counting thread needs on their own the
  // hard links (each counted once over the whole scan), the large files (indexed) and those
  // that may still enter a list of the largest.
  bool plain(const WalkEntry& e) const {
    if (e.nlink >= 2 || e.size >= kLargeFile) return false;
    if (e.size >= floors_.largest.load(std::memory_order_relaxed)) return false;
    return e.kind < 0 ||
           e.size < floors_.kinds[static_cast<std::size_t>(e.kind)].load(std::memory_order_relaxed);
  }

  bool keep(const std::string& dir, const WalkEntry& e, bool check_names) const {
    if (e.type == EntryType::Error) return true;
    if (check_names && excluded_.contains(join(dir, e.name))) return false;
    if (e.type != EntryType::Dir) return true;
    // A mount point is entered only when the plan says so. With the mount table its paths
    // decide; without it, a folder the system marks as a mount root is left alone.
    if (plan_.known) return plan_.dropped.empty() || !plan_.dropped.contains(join(dir, e.name));
    return !(e.mount_known && e.mount_root);
  }

  MountPlan plan_;
  SubvolumeWalk subvolumes_;
  std::int64_t now_;
  const TopFloors& floors_;
  std::unordered_set<std::string> excluded_;
  std::unordered_set<std::string> excluded_parents_;
};

class Accounting {
 public:
  Accounting(ScanWork& w, const std::atomic<bool>& cancel, const ScanProgress& progress, TopFloors& floors)
      : w_(w), cancel_(cancel), progress_(progress), floors_(floors) {}

  bool cancelled() const { return cancel_.load(); }

  // The root entry of a walk.
  void root(const std::string& path, bool text_ok) {
    w_.index.dirs.try_emplace(path);
    if (!text_ok) note_lossy(path);
  }

  // One listed folder. False once the walk must end.
  bool take(const WalkBatch& b) {
    if (b.failed) ++w_.skipped;
    auto [it, fresh] = w_.index.dirs.try_emplace(b.dir);
    auto* node = &*it;
    // Listed before its parent's listing was counted: the edge goes to the parent's entry if
    // it has one by now, else the parent is found by path at the end. Whichever of the two
    // listings makes the entry makes its edge and notes a name that is not text, so the
    // order of the threads can neither lose nor double either.
    if (fresh) {
      std::string_view up = parent_of(b.dir);
      auto parent = up.empty() ? w_.index.dirs.end() : w_.index.dirs.find(up);
      w_.edges.push_back({node, parent == w_.index.dirs.end() ? nullptr : &*parent, depth_of(b.dir)});
      if (!b.dir_text_ok) note_lossy(b.dir);
    }
    DirStat& here = it->second;
    std::vector<std::string>* kids = nullptr;
    std::size_t depth = 0;
    for (const WalkEntry& e : b.entries) {
      if (cancelled()) return false;
      switch (e.type) {
        case EntryType::Error:
          ++w_.skipped;
          break;
        case EntryType::Dir: {
          std::string path = join(b.dir, e.name);
          auto [sub, fresh_sub] = w_.index.dirs.try_emplace(path);
          ++w_.total_dirs;
          ++here.dirs;
          if (!kids) {
            kids = &w_.index.children[b.dir];
            depth = depth_of(b.dir) + 1;
          }
          if (fresh_sub) {
            w_.edges.push_back({&*sub, node, depth});
            if (!(b.dir_text_ok && e.text_ok)) note_lossy(path);
          }
          kids->push_back(std::move(path));
          break;
        }
        case EntryType::File:
          file(b, e, here);
          break;
        default:
          break;
      }
    }
    if (b.note) {
      if (cancelled()) return false;
      folded(b, static_cast<const FolderSum&>(*b.note), here);
    }
    return true;
  }

 private:
  // The extension table's entry of a name, through a small cache of the names last met: a scan
  // meets few extensions, each over and over, and the table's entries stay put as it grows.
  Tally& extension(const std::string& name) {
    std::uint64_t head = 0;
    std::memcpy(&head, name.data(), std::min<std::size_t>(name.size(), sizeof head));
    auto& cached = extension_cache_[((head ^ name.size()) * 0x9E3779B97F4A7C15ull) >> 58];
    if (cached && cached->first == name) return cached->second;
    cached = &*w_.extensions.try_emplace(name).first;
    return cached->second;
  }

  void note_lossy(const std::string& bytes) { w_.index.lossy.emplace(path_text(bytes), bytes); }

  FileEntry entry_of(const WalkBatch& b, const WalkEntry& e, std::uint64_t size,
                     std::optional<std::int64_t> modified, bool* lossy = nullptr) const {
    std::string bytes = join(b.dir, e.name);
    bool ok = b.dir_text_ok && e.text_ok;
    if (lossy) *lossy = !ok;
    return FileEntry{size, ok ? bytes : path_text(bytes), modified, false};
  }

  // The plain files of a folder, summed by the filter.
  void folded(const WalkBatch& b, const FolderSum& sum, DirStat& here) {
    const std::uint64_t files_before = w_.total_files;
    const std::uint64_t bytes_before = w_.total_size;
    here.size += sum.stat.size;
    here.alloc += sum.stat.alloc;
    here.files += sum.stat.files;
    here.newest = std::max(here.newest, sum.stat.newest);
    w_.total_size += sum.stat.size;
    w_.total_alloc += sum.stat.alloc;
    w_.total_files += sum.stat.files;
    for (std::size_t i = 0; i < sum.extensions.size(); ++i) {
      const auto& [name, t] = sum.extensions[i];
      Tally& ext = extension(name);
      ext.files += t.files;
      ext.bytes += t.bytes;
    }
    for (std::size_t i = 0; i < sum.ages.size(); ++i) {
      w_.ages[i].files += sum.ages[i].files;
      w_.ages[i].bytes += sum.ages[i].bytes;
    }
    for (std::size_t i = 0; i < sum.kinds.size(); ++i) {
      if (sum.kinds[i].files == 0) continue;
      KindTally& k = w_.kinds[i];
      k.seen = true;
      k.files += sum.kinds[i].files;
      k.bytes += sum.kinds[i].bytes;
    }
    if (!progress_ || files_before / kProgressEvery == w_.total_files / kProgressEvery) return;
    // Each multiple of the step passed inside the folder, with the bytes counted up to it.
    std::uint64_t bytes = bytes_before;
    for (std::size_t i = 0; i < sum.sizes.size(); ++i) {
      bytes += sum.sizes[i];
      const std::uint64_t files = files_before + i + 1;
      if (files % kProgressEvery == 0) progress_(files, bytes, path_text(b.dir));
    }
  }

  void file(const WalkBatch& b, const WalkEntry& e, DirStat& here) {
    if (e.nlink >= 2 && !links_.emplace(e.dev, e.ino).second) return;
    const std::uint64_t size = e.size;
    const std::uint64_t alloc = e.blocks * 512;
    const std::optional<std::int64_t> modified = known_time(e.mtime);
    here.size += size;
    here.alloc += alloc;
    ++here.files;
    if (modified && *modified > here.newest) here.newest = *modified;
    w_.total_size += size;
    w_.total_alloc += alloc;
    ++w_.total_files;
    Tally& ext = extension(e.ext);
    ++ext.files;
    ext.bytes += size;
    if (modified) {
      Tally& age = w_.ages[age_slot(w_.now - *modified)];
      ++age.files;
      age.bytes += size;
    }
    if (e.kind >= 0) {
      KindTally& k = w_.kinds[static_cast<std::size_t>(e.kind)];
      k.seen = true;
      k.bytes += size;
      ++k.files;
      if (would_keep(k.largest, size, kKindFiles)) {
        push_top(k.largest, entry_of(b, e, size, modified), kKindFiles);
        TopFloors::raise(floors_.kinds[static_cast<std::size_t>(e.kind)], k.largest, kKindFiles);
      }
    }
    if (size >= kLargeFile && !e.in_snapshot && w_.index.files.size() < kMaxIndexedFiles) {
      bool lossy = false;
      w_.index.files.push_back(entry_of(b, e, size, modified, &lossy));
      if (lossy) w_.index.lossy.emplace(w_.index.files.back().path, join(b.dir, e.name));
    }
    if (would_keep(w_.largest, size, kLargestFiles)) {
      push_top(w_.largest, entry_of(b, e, size, modified), kLargestFiles);
      TopFloors::raise(floors_.largest, w_.largest, kLargestFiles);
    }
    if (w_.total_files % kProgressEvery == 0 && progress_)
      progress_(w_.total_files, w_.total_size, path_text(b.dir));
  }

  ScanWork& w_;
  const std::atomic<bool>& cancel_;
  const ScanProgress& progress_;
  TopFloors& floors_;
  std::unordered_set<std::pair<std::uint64_t, std::uint64_t>, PairHash> links_;
  std::array<std::unordered_map<std::string, Tally>::value_type*, 64> extension_cache_{};
};

}  // namespace

ScanResult scan_roots(const std::vector<std::string>& roots, const std::optional<std::string>& display_root,
                      const std::vector<std::string>& exclusions, const std::atomic<bool>& cancel,
                      const ScanProgress& progress, const ScanOptions& options) {
  ScanWork w;
  w.started = std::chrono::steady_clock::now();
  w.now = static_cast<std::int64_t>(std::time(nullptr));
  for (const std::string& r : roots) w.roots.push_back(normalize(r));
  w.display_root = display_root;
  w.root_text = display_root ? *display_root : (roots.empty() ? std::string() : roots.front());
  w.index.root = display_root ? *display_root : (w.roots.empty() ? std::string() : w.roots.front());

  std::vector<RootPath> root_paths;
  for (const std::string& r : w.roots) root_paths.push_back({r, real_path_of(r)});
  TopFloors floors;
  ScanFilter filter(exclusions,
                    plan_mounts(read_mounts(options.mountinfo), root_paths,
                                options.computer ? &*options.computer : nullptr),
                    options.computer.has_value(), w.now, floors);
  Accounting count(w, cancel, progress, floors);
  WalkOptions walk_options;
  walk_options.threads = options.threads;

  for (const std::string& root : w.roots) {
    if (count.cancelled()) break;
    if (filter.excluded(root)) continue;
    count.root(root, path_text(root) == root);
    walk(
        root, filter, [&](WalkBatch& b) { return count.take(b); }, walk_options);
  }
  ScanResult out;
  out.report = finish_scan(w);
  out.index = std::move(w.index);
  return out;
}

}  // namespace disk
