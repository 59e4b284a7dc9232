#pragma once
// The indexes of the attachment list's orders, with messages_date and the search's joined texts:
// a bulk load drops them and they are built again after it, off the window's thread.
#include <string>

#include "db/connection.hpp"
#include "util/error.hpp"

namespace db {

// The indexes of the attachment list's orders.
inline constexpr const char* kOrderIndexNames[] = {
    "attachments_size",    "attachments_by_filename", "attachments_by_subject", "attachments_by_sender",
    "attachments_by_date", "attachments_by_mime",     "attachments_by_folder",  "attachments_by_account"};
// The statements that create those but attachments_size (the schema script's own), for a
// transaction that creates them with other statements.
const char* order_index_script();

// Whether messages_date, an index of the attachment list's orders, or the search's joined texts is
// missing.
util::Result<bool> order_indexes_missing(Connection& conn);
// Removes messages_date, the indexes of the attachment list's orders (attachments_size and
// attachments_by_*) and the search's joined texts (search_texts.hpp); build_order_indexes builds
// them again (and a start, in the background, any left out). Without one, pages in its order come
// from passes.
util::Result<void> drop_order_indexes(Connection& conn);
util::Result<bool> has_order_index(Connection& conn, const std::string& index);
// Builds those of them that are missing.
util::Result<void> create_order_indexes(Connection& conn);

}  // namespace db
