/*
 * Sends a step's progress to the run's event sink, with the account's id attached when the job is
 * a scan.
 */
#include "jobs/scan/scan_run.hpp"

#include "jobs/progress.hpp"

namespace jobs {

void ScanRun::progress(std::string_view stage, std::uint64_t done, std::uint64_t total,
                       std::string_view detail) {
  const std::string_view named = job == Job::Scan ? std::string_view(account.id) : std::string_view();
  emit_progress(events, jobs::progress(job, stage, done, total, detail, named));
}

}  // namespace jobs
