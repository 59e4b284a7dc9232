#include "jobs/scan/scan_run.hpp"

#include "jobs/progress.hpp"

namespace jobs {

void ScanRun::progress(std::string_view stage, std::uint64_t done, std::uint64_t total,
                       std::string_view detail) {
  emit_progress(events, jobs::progress(Job::Scan, stage, done, total, detail, account.id));
}

}  // namespace jobs
