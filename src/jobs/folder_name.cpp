/*
 * Decodes a folder's raw name from modified UTF-7 for display.
 */
#include "jobs/folder_name.hpp"

#include "util/mutf7.hpp"

namespace jobs {

FolderName FolderName::of(std::string raw) {
  // Decoded before `raw` is moved from.
  std::string display = util::decode_mutf7(raw);
  return {std::move(raw), std::move(display)};
}

}  // namespace jobs
