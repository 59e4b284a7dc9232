#pragma once
// The benchmark's tree: about 200,000 files and 3 GB, most of them small, with planted groups
// of identical large files, same-size files that differ only past their first 64 KiB, and hard
// links (one file, not a group).
#include <cstdint>
#include <string>

namespace bench {

struct TreeFacts {
  std::uint64_t files = 0;
  std::uint64_t bytes = 0;
  std::uint64_t planted_groups = 0;
};

TreeFacts make_dup_tree(const std::string& root, std::uint64_t files, std::uint64_t bytes);

}  // namespace bench
