#pragma once
// One disk scan: the walk of one or more roots, everything counted on the way, the subtree
// totals and categories after it, and the report with the index it was made from.
#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "disk/disk_index.hpp"
#include "disk/mounts.hpp"
#include "disk/records.hpp"

namespace disk {

struct ScanResult {
  DiskReport report;
  DiskIndex index;
};

// Called after every 5000th file counted: files and apparent bytes so far, the text of the
// folder that holds the file just counted.
using ScanProgress = std::function<void(std::uint64_t files, std::uint64_t bytes, const std::string& folder)>;

struct ScanOptions {
  std::string mountinfo = kMountInfo;
  std::size_t threads = 0;  // walker threads per root; 0: one per logical processor
  // A scan of the whole computer: the local disks below its root are walked too.
  std::optional<ComputerScope> computer = std::nullopt;
};

// Never fails: what cannot be read is counted as skipped. Stops counting once `cancel` is set
// and still returns a consistent report of what was counted.
ScanResult scan_roots(const std::vector<std::string>& roots, const std::optional<std::string>& display_root,
                      const std::vector<std::string>& exclusions, const std::atomic<bool>& cancel,
                      const ScanProgress& progress, const ScanOptions& options = {});

}  // namespace disk
