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

// An overlay's files are those of the file system below it.
bool may_share_extents(int fd) {
  constexpr long kBcachefs = 0xca451a4e, kOcfs2 = 0x7461636f;
  struct statfs fs;
  if (::fstatfs(fd, &fs) != 0) return false;
  switch (static_cast<long>(fs.f_type)) {
    case BTRFS_SUPER_MAGIC:
    case XFS_SUPER_MAGIC:
    case OVERLAYFS_SUPER_MAGIC:
    case kBcachefs:
    case kOcfs2:
      return true;
    default:
      return false;
  }
}

namespace {

constexpr std::uint32_t kUnplaced = FIEMAP_EXTENT_UNKNOWN | FIEMAP_EXTENT_DELALLOC | FIEMAP_EXTENT_ENCODED |
                                    FIEMAP_EXTENT_DATA_INLINE | FIEMAP_EXTENT_DATA_TAIL |
                                    FIEMAP_EXTENT_NOT_ALIGNED;

using Range = std::pair<std::uint64_t, std::uint64_t>;  // [begin, end) on the disk

// Adds `r` to the sorted, disjoint ranges `held`, merging what touches it.
void hold(std::vector<Range>& held, Range r) {
  held.push_back(r);
  std::ranges::sort(held);
  std::vector<Range> merged;
  for (const Range& h : held) {
    if (!merged.empty() && h.first <= merged.back().second)
      merged.back().second = std::max(merged.back().second, h.second);
    else
      merged.push_back(h);
  }
  held = std::move(merged);
}

std::uint64_t overlap(const std::vector<Range>& held, Range r) {
  std::uint64_t out = 0;
  for (const Range& h : held)
    if (h.first < r.second && r.first < h.second)
      out += std::min(h.second, r.second) - std::max(h.first, r.first);
  return out;
}

}  // namespace

std::optional<std::vector<Extent>> shareable_extents(int fd, std::uint64_t size) {
  if (!may_share_extents(fd)) return std::nullopt;
  constexpr unsigned kBatch = 128;
  std::vector<char> buf(sizeof(fiemap) + kBatch * sizeof(fiemap_extent));
  auto* map = reinterpret_cast<fiemap*>(buf.data());
  std::vector<Extent> out;
  for (std::uint64_t start = 0; start < size;) {
    std::memset(buf.data(), 0, buf.size());
    map->fm_start = start;
    map->fm_length = size - start;
    map->fm_extent_count = kBatch;
    if (::ioctl(fd, FS_IOC_FIEMAP, map) != 0) return std::nullopt;
    if (map->fm_mapped_extents == 0) break;
    bool last = false;
    for (unsigned i = 0; i < map->fm_mapped_extents && !last; ++i) {
      const fiemap_extent& e = map->fm_extents[i];
      last = (e.fe_flags & FIEMAP_EXTENT_LAST) || e.fe_logical >= size || e.fe_logical + e.fe_length <= start;
      if (e.fe_logical >= size || e.fe_logical + e.fe_length <= start) break;
      out.push_back({e.fe_logical, e.fe_physical, std::min<std::uint64_t>(e.fe_length, size - e.fe_logical),
                     !(e.fe_flags & kUnplaced), (e.fe_flags & FIEMAP_EXTENT_SHARED) != 0});
      start = e.fe_logical + e.fe_length;
    }
    if (last) break;
  }
  return out;
}

namespace {

// The bytes of `size` a file's extents hold: none in its holes.
std::uint64_t stored(const std::vector<Extent>& extents, std::uint64_t size) {
  std::uint64_t out = 0;
  for (const Extent& e : extents) out += e.length;
  return std::min(out, size);
}

}  // namespace

std::uint64_t own_bytes(int fd, std::uint64_t size) {
  const auto extents = shareable_extents(fd, size);
  if (!extents) return size;
  std::uint64_t own = 0;
  for (const Extent& e : *extents)
    if (!e.shared) own += e.length;
  return std::min(own, size);
}

std::uint64_t extra_storage(const std::vector<Placement>& copies, std::uint64_t size) {
  std::map<std::uint64_t, std::vector<Range>> held;  // per device, what earlier copies hold
  std::uint64_t extra = 0;
  for (std::size_t i = 0; i < copies.size(); ++i) {
    const Placement& c = copies[i];
    std::uint64_t common = 0;
    if (c.extents)
      for (const Extent& e : *c.extents)
        if (e.placed) common += overlap(held[c.dev], {e.physical, e.physical + e.length});
    const std::uint64_t takes = c.extents ? stored(*c.extents, size) : size;
    if (i > 0) extra += takes - std::min(common, takes);
    if (c.extents)
      for (const Extent& e : *c.extents)
        if (e.placed) hold(held[c.dev], {e.physical, e.physical + e.length});
  }
  return extra;
}

}  // namespace disk
