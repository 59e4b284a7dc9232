#pragma once
// The work of the command disk_duplicates: the search among the files of the last scan, with its
// progress. The caller keeps the groups for the cleans started from them.
#include <atomic>
#include <cstdint>
#include <vector>

#include "disk/clean/duplicates.hpp"
#include "disk/disk_index.hpp"
#include "disk/job_progress.hpp"
#include "util/error.hpp"

namespace disk {

// The groups among the files of `index` (the last scan; null before any: kNoScan) of at least
// `min_size` bytes.
util::Result<std::vector<DupGroup>> search_duplicates(const DiskIndex* index, std::uint64_t min_size,
                                                      const std::atomic<bool>& cancel, JobProgress& progress);

}  // namespace disk
