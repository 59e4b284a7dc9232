#pragma once
// The working state of one scan, shared by the walk's accounting and the stages after it.
#include <array>
#include <chrono>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "disk/disk_index.hpp"
#include "disk/records.hpp"
#include "disk/scan/categories.hpp"

namespace disk {

struct Tally {
  std::uint64_t files = 0;
  std::uint64_t bytes = 0;
};

struct KindTally {
  bool seen = false;
  std::uint64_t bytes = 0;
  std::uint64_t files = 0;
  std::vector<FileEntry> largest;  // at most 50
};

// The six age counters, their lower limits in seconds and their names.
inline constexpr std::array<std::int64_t, 6> kAgeFloors = {0,          2'678'400,  15'811'200,
                                                           31'622'400, 63'158'400, 157'852'800};
inline constexpr std::array<const char*, 6> kAgeNames = {"Último mês", "1 a 6 meses", "6 a 12 meses",
                                                         "1 a 2 anos", "2 a 5 anos",  "Mais de 5 anos"};
// The age counter of a signed age (a time in the future is in the first).
std::size_t age_slot(std::int64_t age);

inline constexpr std::size_t kLargestFiles = 1000;
inline constexpr std::size_t kKindFiles = 50;

// A folder met by the walk and the folder that listed it: two index entries (their addresses
// stay put while the map grows), and its number of path components, for the subtree totals.
// Made once, with the folder's entry. No parent when the folder's own listing came first and
// its parent had no entry yet: it is then looked up by path at the end.
struct DirEdge {
  PathMap<DirStat>::value_type* dir;
  PathMap<DirStat>::value_type* parent;
  std::size_t depth;
};

struct ScanWork {
  std::chrono::steady_clock::time_point started;
  std::int64_t now = 0;
  std::vector<std::string> roots;  // normalized
  std::optional<std::string> display_root;
  std::string root_text;  // the report's root, as given

  DiskIndex index;
  std::vector<DirEdge> edges;  // one per folder met, the roots aside
  std::uint64_t total_size = 0;
  std::uint64_t total_alloc = 0;
  std::uint64_t total_files = 0;
  std::uint64_t total_dirs = 0;
  std::uint64_t skipped = 0;
  std::unordered_map<std::string, Tally> extensions;
  std::array<Tally, 6> ages{};
  std::array<KindTally, kKindCount> kinds{};
  std::vector<FileEntry> largest;  // at most 1000
};

}  // namespace disk
