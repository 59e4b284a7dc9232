#pragma once
// A clean started from the duplicates list: it names, beside the copies to remove, the copy it
// keeps of each group. Each copy to remove is placed in its group of the last duplicate search;
// a group for which the request keeps nothing, or that it would remove whole, is refused.
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "disk/clean/duplicates.hpp"
#include "disk/clean/kept_copy.hpp"

namespace disk {

struct DupClean {
  std::vector<std::optional<std::string>> refused;  // per path: the line's text after the path
  std::vector<std::size_t> group;                   // per path (when not refused): its group in the search
  std::vector<KeptCopy> marks;                      // and the copy itself as the search read it
  std::map<std::size_t, KeptCopy> kept;             // per group: the copy it keeps, as the search read it
  std::map<std::size_t, std::string> kept_text;     // and its path as the interface shows it
};

// `paths` and `keep` are the interface's texts of the search's files.
DupClean plan_dup_clean(const std::vector<DupGroup>& last, const std::vector<std::string>& paths,
                        const std::vector<std::string>& keep);

}  // namespace disk
