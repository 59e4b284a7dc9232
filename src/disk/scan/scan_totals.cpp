// The stages after the walk: subtree totals, the virtual root, folder categories, offenders,
// and the report.
#include "disk/scan/scan_totals.hpp"

#include <algorithm>

#include "disk/paths.hpp"
#include "disk/scan/categories.hpp"
#include "disk/scan/top_list.hpp"
#include "disk/scan/tree.hpp"
#include "disk/scan/volumes.hpp"

namespace disk {

namespace {

constexpr std::size_t kExtensionBuckets = 60;
constexpr std::size_t kOffenderPaths = 150;

void add_into(DirStat& to, const DirStat& from) {
  to.size += from.size;
  to.alloc += from.alloc;
  to.files += from.files;
  to.dirs += from.dirs;
  to.newest = std::max(to.newest, from.newest);
}

using DirNode = PathMap<DirStat>::value_type;

// Every folder but the roots is added to its parent once, the deepest first, so each one is
// complete before it is added: the walk made one edge per folder, which gives both entries
// without a look-up where it can. Answers the folders that reach the category size, met here
// while their entries are at hand (the roots are not among them).
std::vector<const DirNode*> subtree_totals(ScanWork& w) {
  // Grouped by depth, deepest first; the order within a depth does not matter.
  std::size_t deepest = 0;
  for (const DirEdge& e : w.edges) deepest = std::max(deepest, e.depth);
  std::vector<std::size_t> from(deepest + 2, 0);
  for (const DirEdge& e : w.edges) ++from[deepest - e.depth + 1];
  for (std::size_t i = 1; i < from.size(); ++i) from[i] += from[i - 1];
  std::vector<const DirEdge*> order(w.edges.size());
  for (const DirEdge& e : w.edges) order[from[deepest - e.depth]++] = &e;

  std::vector<const void*> roots;
  for (const std::string& r : w.roots)
    if (auto it = w.index.dirs.find(r); it != w.index.dirs.end()) roots.push_back(&*it);
  std::vector<const DirNode*> large;
  for (const DirEdge* e : order) {
    if (std::find(roots.begin(), roots.end(), e->dir) != roots.end()) continue;
    if (e->dir->second.size >= kLargeFile) large.push_back(e->dir);
    DirStat* parent = e->parent ? &e->parent->second : nullptr;
    if (!parent) {
      std::string_view up = parent_of(e->dir->first);
      if (auto it = up.empty() ? w.index.dirs.end() : w.index.dirs.find(up); it != w.index.dirs.end())
        parent = &it->second;
    }
    if (parent) add_into(*parent, e->dir->second);
  }
  return large;
}

void virtual_root(ScanWork& w) {
  DirStat total;
  for (const std::string& r : w.roots) {
    DirStat s;
    if (auto it = w.index.dirs.find(r); it != w.index.dirs.end()) s = it->second;
    total.size += s.size;
    total.alloc += s.alloc;
    total.files += s.files;
    total.dirs += s.dirs + 1;
    total.newest = std::max(total.newest, s.newest);
  }
  w.index.dirs[*w.display_root] = total;
  w.index.children[*w.display_root] = w.roots;
}

struct DirRecord {
  Kind kind;
  FileEntry entry;
};

// The folders of 1,000,000 bytes or more that belong to a category: `large` from the totals,
// then the roots and the virtual root.
std::vector<DirRecord> folder_categories(const ScanWork& w, std::vector<const DirNode*> large) {
  auto add_once = [&](std::string_view path) {
    auto it = w.index.dirs.find(path);
    if (it != w.index.dirs.end() && std::find(large.begin(), large.end(), &*it) == large.end())
      large.push_back(&*it);
  };
  for (const std::string& r : w.roots) add_once(r);
  if (w.display_root) add_once(*w.display_root);
  std::vector<DirRecord> out;
  for (const DirNode* node : large) {
    const auto& [path, stat] = *node;
    if (stat.size < kLargeFile) continue;
    std::string text = category_text(path);
    std::string name = category_text(last_name(path));
    std::string parent = category_text(parent_of(path));
    auto kind = dir_kind(text, name, parent, path);
    if (!kind) continue;
    out.push_back({*kind, FileEntry{stat.size, path_text(path),
                                    stat.newest > 0 ? std::optional(stat.newest) : std::nullopt, true}});
  }
  return out;
}

// The folders of a kind that lie inside another of the same list would be counted twice.
std::uint64_t outermost_size(const std::vector<FileEntry>& dirs) {
  std::uint64_t sum = 0;
  for (const FileEntry& d : dirs) {
    bool inner = std::any_of(dirs.begin(), dirs.end(), [&](const FileEntry& o) {
      return &o != &d && o.path != d.path && lies_under(d.path, o.path);
    });
    if (!inner) sum += d.size;
  }
  return sum;
}

std::vector<Offender> offenders(ScanWork& w, const std::vector<DirRecord>& records) {
  std::vector<Offender> out;
  for (std::size_t i = 0; i < kKindCount; ++i) {
    const Kind kind = static_cast<Kind>(i);
    KindTally& tally = w.kinds[i];
    std::vector<FileEntry> dirs;
    for (const DirRecord& r : records)
      if (r.kind == kind) dirs.push_back(r.entry);
    if (!tally.seen && dirs.empty()) continue;
    std::vector<FileEntry> paths = dirs.empty() ? tally.largest : dirs;
    // Largest first; among equal sizes the shorter path (an enclosing folder) first.
    std::stable_sort(paths.begin(), paths.end(), [](const FileEntry& a, const FileEntry& b) {
      return a.size != b.size ? a.size > b.size : a.path.size() < b.path.size();
    });
    if (paths.size() > kOffenderPaths) paths.resize(kOffenderPaths);
    std::uint64_t size = tally.bytes;
    if (!dirs.empty()) size = std::max(size, outermost_size(paths));
    const Rule& rule = rule_of(kind);
    out.push_back({std::string(kKinds.word(kind)), std::string(rule.label), std::string(rule.hint), size,
                   tally.files, std::move(paths)});
  }
  std::stable_sort(out.begin(), out.end(),
                   [](const Offender& a, const Offender& b) { return a.size > b.size; });
  return out;
}

std::vector<Bucket> extension_buckets(const ScanWork& w) {
  std::vector<Bucket> out;
  out.reserve(w.extensions.size());
  for (const auto& [name, t] : w.extensions) out.push_back({name, t.files, t.bytes});
  std::stable_sort(out.begin(), out.end(), [](const Bucket& a, const Bucket& b) { return a.size > b.size; });
  if (out.size() > kExtensionBuckets) out.resize(kExtensionBuckets);
  return out;
}

void volume_figures(const ScanWork& w, DiskReport& r) {
  if (!w.display_root) {
    if (auto s = volume_space(w.index.root)) {
      r.volume_total = s->total;
      r.volume_free = s->free;
    }
    return;
  }
  std::uint64_t total = 0, free = 0;
  for (const std::string& root : w.roots) {
    auto s = volume_space(root);
    if (!s) return;
    total += s->total;
    free += s->free;
  }
  r.volume_total = total;
  r.volume_free = free;
}

}  // namespace

DiskReport finish_scan(ScanWork& w) {
  std::vector<const DirNode*> large = subtree_totals(w);
  if (w.display_root) virtual_root(w);
  std::vector<DirRecord> records = folder_categories(w, std::move(large));
  DiskReport r;
  r.offenders = offenders(w, records);
  r.largest_files = largest_first(std::move(w.largest));
  r.extensions = extension_buckets(w);
  for (std::size_t i = 0; i < w.ages.size(); ++i)
    r.ages.push_back({kAgeNames[i], w.ages[i].files, w.ages[i].bytes});
  r.children = children_of(w.index, w.index.root);
  volume_figures(w, r);
  r.root = path_text(w.root_text);
  auto elapsed = std::chrono::steady_clock::now() - w.started;
  r.elapsed_ms = elapsed.count() < 0
                     ? 0
                     : static_cast<std::uint64_t>(
                           std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count());
  r.total_size = w.total_size;
  r.total_alloc = w.total_alloc;
  r.total_files = w.total_files;
  r.total_dirs = w.total_dirs;
  r.skipped = w.skipped;
  return r;
}

}  // namespace disk
