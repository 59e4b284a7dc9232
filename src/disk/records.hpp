#pragma once
// The records the disk view reads: a scan's report, the size tree's nodes, named files and
// folders, clutter categories and named counters. Written to JSON only, never read back.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "util/json.hpp"

namespace disk {

// The virtual root of a whole-computer scan over several volumes, and its display name.
inline constexpr const char* kComputerRoot = "::computador";
inline constexpr const char* kComputerName = "Este computador";

struct FileEntry {
  std::uint64_t size = 0;
  std::string path;  // as text (invalid UTF-8 replaced)
  std::optional<std::int64_t> modified;
  bool is_dir = false;
};

struct Node {
  std::string path;
  std::string name;
  bool is_dir = false;
  std::uint64_t size = 0;
  std::uint64_t alloc = 0;
  std::uint64_t files = 0;
  std::uint64_t dirs = 0;
  std::optional<std::int64_t> modified;
  bool has_children = false;
};

struct Bucket {
  std::string name;
  std::uint64_t count = 0;
  std::uint64_t size = 0;
};

struct Offender {
  std::string kind;
  std::string label;
  std::string hint;
  std::uint64_t size = 0;
  std::uint64_t count = 0;
  std::vector<FileEntry> paths;
};

struct DiskReport {
  std::string root;
  std::uint64_t total_size = 0;
  std::uint64_t total_alloc = 0;
  std::uint64_t total_files = 0;
  std::uint64_t total_dirs = 0;
  std::uint64_t skipped = 0;
  std::optional<std::uint64_t> volume_total;
  std::optional<std::uint64_t> volume_free;
  std::vector<Node> children;
  std::vector<FileEntry> largest_files;
  std::vector<Offender> offenders;
  std::vector<Bucket> extensions;
  std::vector<Bucket> ages;
  std::uint64_t elapsed_ms = 0;
};

// A modification time as the records carry it: none before 1970.
inline std::optional<std::int64_t> known_time(std::int64_t seconds) {
  if (seconds < 0) return std::nullopt;
  return seconds;
}

util::Json to_json(const FileEntry& e);
util::Json to_json(const Node& n);
util::Json to_json(const Bucket& b);
util::Json to_json(const Offender& o);
util::Json to_json(const DiskReport& r);
util::Json to_json(const std::vector<Node>& nodes);

}  // namespace disk
