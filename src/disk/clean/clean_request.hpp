#pragma once
// A deletion of picked paths as the interface asks for it, to the Trash or as administrator: the
// paths as it shows them, read against the last scan; a clean started from the duplicates list
// also names the copies it keeps, read against the last duplicate search.
#include <optional>
#include <string>
#include <vector>

#include "disk/clean/dup_clean.hpp"
#include "disk/clean/duplicates.hpp"
#include "disk/disk_index.hpp"

namespace disk {

struct CleanRequest {
  std::vector<std::string> paths;
  std::optional<std::vector<std::string>> keep = {};   // sent by a clean from the duplicates list only
  const DiskIndex* index = nullptr;                    // the last scan; null before any
  const std::vector<DupGroup>* last_search = nullptr;  // the last duplicate search; null before any
};

// The duplicate clean the request names; none when it sends no `keep`.
std::optional<DupClean> dup_clean_of(const CleanRequest& request);

}  // namespace disk
