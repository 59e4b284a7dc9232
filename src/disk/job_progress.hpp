#pragma once
// How a disk job in the job slot (a scan, a duplicate search) tells how far it has come. The
// program sends each report as the job's progress event; tests record them. Called from any of
// the job's threads, one call at a time; a report that is lost changes nothing in the job.
#include <cstdint>
#include <string>
#include <string_view>

namespace disk {

class JobProgress {
 public:
  virtual ~JobProgress() = default;
  // The job's stage word, what it has done of `total` (0 when it knows no total), a line for the
  // user.
  virtual void report(std::string_view stage, std::uint64_t done, std::uint64_t total,
                      const std::string& detail) = 0;
  // The job's last report: it has ended, finished or cancelled.
  virtual void ended() = 0;
};

}  // namespace disk
