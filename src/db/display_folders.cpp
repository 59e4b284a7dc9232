/*
 * The with_display_folders overloads overwrite the raw names in place, so a second call would
 * decode already decoded text; with_labels keeps name and writes only label.
 */
#include "db/display_folders.hpp"

#include "util/mutf7.hpp"

namespace db {

void with_display_folders(std::vector<AttachmentItem>& items) {
  for (auto& it : items) it.folder = util::decode_mutf7(it.folder);
}

void with_display_folders(AttachmentPage& page) { with_display_folders(page.items); }

void with_display_folders(Dashboard& d) {
  for (auto& f : d.top_folders) f.name = util::decode_mutf7(f.name);
}

void with_labels(std::vector<FolderOption>& folders) {
  for (auto& f : folders) f.label = util::decode_mutf7(f.name);
}

}  // namespace db
