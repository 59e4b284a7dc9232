#pragma once
// The stages of a scan after its walk.
#include "disk/records.hpp"
#include "disk/scan/scan_work.hpp"

namespace disk {

// The stages after the walk: subtree totals, the virtual root, folder categories, offenders,
// the lists and the volume figures. Fills the report.
DiskReport finish_scan(ScanWork& work);

}  // namespace disk
