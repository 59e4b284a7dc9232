/*
 * Plans the duplicate part of a clean, taking a search never run as no groups.
 */
#include "disk/clean/clean_request.hpp"

namespace disk {

std::optional<DupClean> dup_clean_of(const CleanRequest& request) {
  if (!request.keep) return std::nullopt;
  return plan_dup_clean(request.last_search ? *request.last_search : std::vector<DupGroup>{}, request.paths,
                        *request.keep);
}

}  // namespace disk
