#pragma once
// The work of the commands disk_scan and disk_scan_computer: what each scans and leaves out, the
// scan, and its progress. The caller keeps the index the scan made.
#include <atomic>
#include <optional>
#include <string>

#include "disk/disk_index.hpp"
#include "disk/job_progress.hpp"
#include "disk/scan/scan.hpp"
#include "util/error.hpp"

namespace disk {

// A folder the interface names by its text: a text with U+FFFD stands for the bytes the last
// scan (`last`, null before any) knows it by. Fails with "<text> não é uma pasta" when it names
// no folder. The cloud folders below `home` are left out.
util::Result<ScanResult> scan_folder(const std::string& text, const DiskIndex* last,
                                     const std::optional<std::string>& home, const std::atomic<bool>& cancel,
                                     JobProgress& progress);

// The whole computer (every local disk below the scope's root, "/", and, when asked, the
// external volumes) without its fixed exclusions and the cloud folders below `home`.
ScanResult scan_computer(bool include_external, const std::optional<std::string>& home,
                         const std::atomic<bool>& cancel, JobProgress& progress,
                         const ComputerScope& scope = {});

}  // namespace disk
