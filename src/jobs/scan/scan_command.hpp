#pragma once
// The work of the command scan_account: the account looked up, the scan, and its log row.
#include <atomic>
#include <string>

#include "db/locked.hpp"
#include "jobs/event_sink.hpp"
#include "jobs/scan/scan_summary.hpp"
#include "util/error.hpp"

namespace jobs {

// A failed scan still ends its progress with "fim" and is logged (not ok); an account that is not
// found is neither. A log row that cannot be written fails the command in place of its result.
util::Result<ScanSummary> scan_command(db::Locked& db, const std::string& account_id,
                                       std::atomic<bool>& cancel, EventSink& events);

// The log detail of a finished scan.
std::string scan_log_detail(const std::string& label, const ScanSummary& s);

}  // namespace jobs
