#pragma once
// The display form of the folder names an answer carries. The index keeps, and its queries read,
// the names as the server lists them, which the server and the other commands take; a command
// decodes the ones it shows here, once, after it has released the index lock.
#include <vector>

#include "db/attachment_search.hpp"
#include "db/dashboard.hpp"
#include "db/folder_list.hpp"
#include "db/records.hpp"

namespace db {

// Each item's raw folder replaced by its display form.
void with_display_folders(std::vector<AttachmentItem>& items);
void with_display_folders(AttachmentPage& page);
// The top folders' raw names replaced by their display forms.
void with_display_folders(Dashboard& d);
// Each folder's label set to the display form of its raw name, which stays.
void with_labels(std::vector<FolderOption>& folders);

}  // namespace db
