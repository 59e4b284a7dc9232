#include "disk/extents.hpp"

#include <linux/fiemap.h>
#include <linux/fs.h>
#include <linux/magic.h>
#include <sys/ioctl.h>
#include <sys/statfs.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <utility>

namespace disk {

namespace {

// The file system's block size where its extents matter (an overlay's files are those of the
// file system below it); none elsewhere.
std::optional<std::uint64_t> matters_with_block(int fd) {
  constexpr long kBcachefs = 0xca451a4e, kOcfs2 = 0x7461636f;
  struct statfs fs;
  if (::fstatfs(fd, &fs) != 0) return std::nullopt;
  switch (static_cast<long>(fs.f_type)) {
    case BTRFS_SUPER_MAGIC:
    case XFS_SUPER_MAGIC:
    case OVERLAYFS_SUPER_MAGIC:
    case kBcachefs:
    case kOcfs2:
      return fs.f_bsize > 0 ? static_cast<std::uint64_t>(fs.f_bsize) : 4096;
    default:
      return std::nullopt;
  }
}

std::uint64_t round_up(std::uint64_t n, std::uint64_t block) { return (n + block - 1) / block * block; }

constexpr std::uint32_t kPending = FIEMAP_EXTENT_UNKNOWN | FIEMAP_EXTENT_DELALLOC;
constexpr std::uint32_t kUnplaced = kPending | FIEMAP_EXTENT_DATA_INLINE | FIEMAP_EXTENT_DATA_TAIL;

// The file's extents as the kernel maps them, all of them (also past its end, where the system
// allocated ahead); none when it cannot say. `sync`: its data written first, so that none is
// still waiting for a place (only data written in the last half minute or so, which the kernel
// writes out by then anyway, waits for it).
std::optional<std::vector<fiemap_extent>> mapped(int fd, bool sync) {
  constexpr unsigned kBatch = 128;
  std::vector<char> buf(sizeof(fiemap) + kBatch * sizeof(fiemap_extent));
  auto* map = reinterpret_cast<fiemap*>(buf.data());
  std::vector<fiemap_extent> out;
  for (std::uint64_t start = 0;;) {
    std::memset(buf.data(), 0, buf.size());
    map->fm_start = start;
    map->fm_length = FIEMAP_MAX_OFFSET - start;
    map->fm_flags = sync ? FIEMAP_FLAG_SYNC : 0;
    map->fm_extent_count = kBatch;
    if (::ioctl(fd, FS_IOC_FIEMAP, map) != 0) return std::nullopt;
    if (map->fm_mapped_extents == 0) return out;
    for (unsigned i = 0; i < map->fm_mapped_extents; ++i) {
      const fiemap_extent& e = map->fm_extents[i];
      if (e.fe_logical + e.fe_length <= start) return out;  // no progress: the map is done
      out.push_back(e);
      start = e.fe_logical + e.fe_length;
      if (e.fe_flags & FIEMAP_EXTENT_LAST) return out;
    }
  }
}

// Sets what each encoded extent takes on the disk. Several stretches of the file may lie in one
// encoded extent (one physical start): it counts once, at its first.
void estimate_encoded(std::vector<Extent>& out, const std::vector<std::uint32_t>& flags,
                      std::uint64_t allocated, std::uint64_t block) {
  std::vector<std::uint64_t> starts;  // where the file's placed stretches begin on the disk
  std::map<std::uint64_t, std::vector<std::size_t>> encoded;
  std::uint64_t whole = 0;
  for (std::size_t i = 0; i < out.size(); ++i) {
    whole += out[i].length;
    if (!out[i].placed) continue;
    starts.push_back(out[i].physical);
    if (flags[i] & FIEMAP_EXTENT_ENCODED) encoded[out[i].physical].push_back(i);
  }
  if (encoded.empty()) return;
  std::ranges::sort(starts);
  std::uint64_t est_disk = 0, est_length = 0;
  std::vector<std::pair<std::size_t, std::uint64_t>> pending;  // first stretch, its length
  for (const auto& [at, refs] : encoded) {
    std::uint64_t length = 0;
    for (std::size_t i : refs) {
      length += out[i].length;
      out[i].disk = 0;
      out[i].estimated = true;
    }
    const auto next = std::ranges::upper_bound(starts, at);
    if (next == starts.end()) {
      pending.emplace_back(refs.front(), length);
      continue;
    }
    // Another file's data may lie between: never more than its length.
    const std::uint64_t disk = std::min(*next - at, round_up(length, block));
    out[refs.front()].disk = disk;
    est_disk += disk;
    est_length += length;
  }
  for (auto [first, length] : pending) {
    const double ratio = est_length > 0 ? static_cast<double>(est_disk) / static_cast<double>(est_length)
                         : whole > 0
                             ? std::min(1.0, static_cast<double>(allocated) / static_cast<double>(whole))
                             : 1.0;
    out[first].disk =
        std::min(round_up(static_cast<std::uint64_t>(static_cast<double>(length) * ratio), block),
                 round_up(length, block));
  }
}

using Range = std::pair<std::uint64_t, std::uint64_t>;  // [begin, end) on the disk
using Held = std::map<std::uint64_t, std::uint64_t>;    // disjoint ranges, begin → end

std::uint64_t overlap(const Held& held, Range r) {
  std::uint64_t out = 0;
  auto it = held.upper_bound(r.first);
  if (it != held.begin()) --it;
  for (; it != held.end() && it->first < r.second; ++it)
    if (it->second > r.first) out += std::min(it->second, r.second) - std::max(it->first, r.first);
  return out;
}

void hold(Held& held, Range r) {
  if (r.first >= r.second) return;
  auto it = held.upper_bound(r.first);
  if (it != held.begin() && std::prev(it)->second >= r.first) --it;
  while (it != held.end() && it->first <= r.second) {
    r.first = std::min(r.first, it->first);
    r.second = std::max(r.second, it->second);
    it = held.erase(it);
  }
  held.emplace(r.first, r.second);
}

Range range_of(const Extent& e) { return {e.physical, e.physical + e.disk}; }

// Of every placed extent of `files`, whether another extent among them (of another file, or
// elsewhere in the same one) lies on any of its bytes.
std::map<const Extent*, bool> met_among(const std::vector<const Storage*>& files) {
  struct At {
    std::uint64_t dev;
    Range r;
    const Extent* e;
  };
  std::vector<At> all;
  for (const Storage* s : files)
    if (s->extents)
      for (const Extent& e : *s->extents)
        if (e.placed && e.disk > 0) all.push_back({s->dev, range_of(e), &e});
  std::ranges::sort(all,
                    [](const At& a, const At& b) { return std::pair(a.dev, a.r) < std::pair(b.dev, b.r); });
  std::map<const Extent*, bool> met;
  std::uint64_t reach = 0;  // the furthest end of the ranges before, on this device
  for (std::size_t i = 0; i < all.size(); ++i) {
    if (i == 0 || all[i].dev != all[i - 1].dev) reach = 0;
    const bool before = i > 0 && all[i].dev == all[i - 1].dev && reach > all[i].r.first;
    const bool after =
        i + 1 < all.size() && all[i + 1].dev == all[i].dev && all[i + 1].r.first < all[i].r.second;
    met[all[i].e] = before || after;
    reach = std::max(reach, all[i].r.second);
  }
  return met;
}

}  // namespace

bool extents_matter(int fd) { return matters_with_block(fd).has_value(); }

std::optional<std::vector<Extent>> file_extents(int fd, std::uint64_t allocated) {
  const std::optional<std::uint64_t> block = matters_with_block(fd);
  if (!block) return std::nullopt;
  auto raw = mapped(fd, false);
  // Data still waiting for its place has no stored length yet: written first, it has one.
  if (raw && std::ranges::any_of(*raw, [](const fiemap_extent& e) { return e.fe_flags & kPending; }))
    raw = mapped(fd, true);
  if (!raw) return std::nullopt;
  std::vector<Extent> out;
  std::vector<std::uint32_t> flags;
  for (const fiemap_extent& e : *raw) {
    const bool pending = (e.fe_flags & kPending) != 0;
    out.push_back({e.fe_logical, e.fe_physical, e.fe_length, e.fe_length, !(e.fe_flags & kUnplaced),
                   (e.fe_flags & FIEMAP_EXTENT_SHARED) != 0, pending});
    flags.push_back(e.fe_flags);
  }
  estimate_encoded(out, flags, allocated, *block);
  return out;
}

Storage storage_of(int fd, const struct stat& st) {
  Storage s;
  s.dev = static_cast<std::uint64_t>(st.st_dev);
  s.allocated = static_cast<std::uint64_t>(st.st_blocks) * 512;
  s.asked = extents_matter(fd);
  if (s.asked) s.extents = file_extents(fd, s.allocated);
  return s;
}

Freed freed_by(const std::vector<Storage>& stays, const std::vector<Storage>& gone) {
  std::vector<const Storage*> all;
  for (const Storage& s : stays) all.push_back(&s);
  for (const Storage& s : gone) all.push_back(&s);
  const std::map<const Extent*, bool> met = met_among(all);
  std::map<std::uint64_t, Held> held;  // per device, what a staying or an earlier gone file holds
  for (const Storage& s : stays)
    if (s.extents)
      for (const Extent& e : *s.extents)
        if (e.placed) hold(held[s.dev], range_of(e));
  Freed out;
  for (const Storage& s : gone) {
    if (!s.extents) {
      out += Freed{s.allocated, s.asked};
      continue;
    }
    Freed mine;
    for (const Extent& e : *s.extents) {
      std::uint64_t gives = e.disk;
      if (e.placed) {
        const auto m = met.find(&e);
        // Shared with no file here: with one outside, which keeps it.
        if (e.shared && (m == met.end() || !m->second)) continue;
        gives -= std::min(gives, overlap(held[s.dev], range_of(e)));
        hold(held[s.dev], range_of(e));
      } else if (e.shared) {
        continue;
      }
      // Part of a shared extent no file here holds may be held outside: an estimate.
      mine += Freed{gives, (e.estimated || e.shared) && gives > 0};
    }
    mine.bytes = std::min(mine.bytes, s.allocated);
    out += mine;
  }
  return out;
}

Freed own_bytes(int fd) {
  struct stat st;
  if (::fstat(fd, &st) != 0) return {};
  return freed_by({}, {storage_of(fd, st)});
}

}  // namespace disk
