#pragma once
// The benchmark's workload: a tree of about 1,000,000 entries, made once and reused.
#include <cstdint>
#include <string>

namespace bench {

struct TreeShape {
  int top = 100;     // folders at the first level
  int leaves = 500;  // folders in each of them
  int files = 19;    // files in each leaf folder
  int wide = 10000;  // files in the one wide folder, "wide" (a folder the interface opens)
};

// Makes the tree under `root` unless a finished one is there already; returns its entries.
std::uint64_t ensure_tree(const std::string& root, const TreeShape& shape = {});

}  // namespace bench
