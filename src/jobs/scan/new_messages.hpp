#pragma once
// The summaries of a folder's new messages read in batches and written into the index.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "jobs/folder_name.hpp"
#include "jobs/scan/scan_run.hpp"
#include "util/error.hpp"

namespace jobs {

inline constexpr std::size_t kBatchSize = 100;

// The new UIDs of one folder (ascending) fetched in batches of kBatchSize, several in flight at a
// time, each written in one transaction as it comes; stops before a batch once the cancel flag is
// set. "mensagens" progress after each commit.
util::Result<void> fetch_new_messages(ScanRun& run, const FolderName& folder,
                                      const std::vector<std::uint32_t>& uids, std::string_view detail);

}  // namespace jobs
