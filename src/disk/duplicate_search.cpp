/*
 * Turns the last scan's index into groups of duplicate files: candidates are picked by minimum
 * size, then compared, with progress reported along the way.
 */
#include "disk/duplicate_search.hpp"

namespace disk {

util::Result<std::vector<DupGroup>> search_duplicates(const DiskIndex* index, std::uint64_t min_size,
                                                      const std::atomic<bool>& cancel,
                                                      JobProgress& progress) {
  // No index means no scan yet; this fails before any progress is reported.
  if (!index) return util::fail(kNoScan);
  std::vector<DupCandidate> candidates = dup_candidates(*index, min_size);
  auto compared = [&progress](std::uint64_t done, std::uint64_t total, const std::string& first) {
    progress.report("a comparar", done, total, first);
  };
  std::vector<DupGroup> groups = duplicates(candidates, cancel, compared);
  progress.ended();
  return groups;
}

}  // namespace disk
