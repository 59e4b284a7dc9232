#pragma once
// The in-memory index of one scan: directory totals, the tree's shape and the large files.
// Built once by the scan, then only read (the app keeps it behind a shared pointer to const).
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "disk/records.hpp"

namespace disk {

// What a read of the last scan answers before there is one.
inline constexpr const char* kNoScan = "analise uma pasta primeiro";

struct DirStat {
  std::uint64_t size = 0;
  std::uint64_t alloc = 0;
  std::uint64_t files = 0;
  std::uint64_t dirs = 0;
  std::int64_t newest = 0;
};

// A path whose bytes are not valid UTF-8: its text and the bytes it stands for.
struct LossyPath {
  std::string text;
  std::string bytes;
};

// Lets the maps be searched with a string_view, without making a string first.
struct PathHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>()(s); }
};
template <class V>
using PathMap = std::unordered_map<std::string, V, PathHash, std::equal_to<>>;

struct DiskIndex {
  std::string root;  // normalized bytes; kComputerRoot for the virtual root
  // Keys are normalized path bytes (see paths.hpp); look them up through `normalize`.
  PathMap<DirStat> dirs;
  PathMap<std::vector<std::string>> children;
  std::vector<FileEntry> files;  // files of 1,000,000 bytes or more, first 500,000 met
  // Beside each text with U+FFFD that the scan wrote, the real bytes (dirs and `files`).
  std::unordered_multimap<std::string, std::string> lossy;

  const DirStat* dir(std::string_view normalized) const {
    auto it = dirs.find(normalized);
    return it == dirs.end() ? nullptr : &it->second;
  }
};

inline constexpr std::uint64_t kLargeFile = 1'000'000;
inline constexpr std::size_t kMaxIndexedFiles = 500'000;

}  // namespace disk
