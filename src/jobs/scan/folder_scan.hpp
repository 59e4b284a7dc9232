#pragma once
// One folder of a scan: its row brought in line with the server, the messages that left it
// forgotten, the new ones read.
#include <cstddef>

#include "imap_src/imap_conn.hpp"
#include "jobs/folder_name.hpp"
#include "jobs/scan/scan_run.hpp"
#include "util/error.hpp"

namespace jobs {

// One kept folder (steps EXAMINE to the last batch), number `index` from 0 of `count`; `name` is
// its name with the display form the caller decoded. A failure ends this folder only; the caller
// notes it and reconnects.
util::Result<void> scan_folder(ScanRun& run, const imap_src::ServerFolder& folder, const FolderName& name,
                               std::size_t index, std::size_t count);

}  // namespace jobs
