#pragma once
// The yardstick: a parallel walk that lists every folder with getdents64 and reads each entry's
// metadata with statx on every core, and only adds up the bytes.
#include <cstdint>
#include <string>

namespace bench {

struct BareTotals {
  std::uint64_t entries = 0;
  std::uint64_t bytes = 0;
};

BareTotals bare_walk(const std::string& root);

}  // namespace bench
