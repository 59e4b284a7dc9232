#pragma once
// The archive run: the plan's messages exported as .eml files (then moved to the server Trash and
// recorded for the purge, or left on the server), or moved into per-year folders on the server.
#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "db/locked.hpp"
#include "jobs/archive/archive_plan.hpp"
#include "jobs/event_sink.hpp"
#include "jobs/run_result.hpp"
#include "util/error.hpp"

namespace jobs {

struct ArchiveRequest {
  std::string account_id;
  std::int64_t before = 0;           // the cutoff, Unix seconds
  std::vector<std::string> folders;  // raw names; empty for all
  ArchiveMode mode = ArchiveMode::ServerFolder;
  std::optional<std::string> destination;  // an absolute folder (export modes)
};

// Claims no slot and clears no flag: its caller does. Item failures are counted and listed; a
// failure of the index, the sign-in or the log row fails the job (what was done stays done).
util::Result<RunResult> run_archive(db::Locked& db, const ArchiveRequest& request, std::atomic<bool>& cancel,
                                    EventSink& events);

// The log detail of a finished run.
std::string archive_log_detail(const std::string& label, std::int64_t before, const RunResult& r);

}  // namespace jobs
