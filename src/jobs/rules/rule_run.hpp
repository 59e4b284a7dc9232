#pragma once
// One run of a stored rule: scan the account, archive its old mail or strip its large
// attachments, purge the server Trash if the rule asks (each of these jobs ends by reading again what
// it changed, so the index is the server's when the rule ends), then record the outcome in the
// rule's row, notify the user and tell the interface ("rules-changed").
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

#include "db/locked.hpp"
#include "db/records.hpp"
#include "jobs/event_sink.hpp"
#include "jobs/run_result.hpp"
#include "util/error.hpp"

namespace jobs {

// Unix seconds, UTC. Tests hand in their own.
using UnixClock = std::function<std::int64_t()>;
std::int64_t unix_now();

struct RuleRun {
  db::Locked& db;
  std::string backup_dir;
  std::atomic<bool>& cancel;  // polled by the jobs, never cleared here
  EventSink& events;
  UnixClock now = unix_now;
  // Asked of the rule as read at the start of the run; false ends it there, recording nothing.
  // The scheduler decides what is due from an earlier read: a rule the user switched off, made
  // manual or put off meanwhile must not run on that decision.
  std::function<bool(const db::Rule&)> still_wanted = {};
};

// Now minus the rule's age limit. An age below the smallest a rule may have is refused (a row
// stored by hand or an older build would otherwise take recent mail); one too large for the clock
// takes nothing, where the product would overflow into a cutoff that takes everything.
util::Result<std::int64_t> rule_cutoff(std::int64_t now, std::int64_t older_than_days);

// Blocking; the caller holds the single-job slot. The index lock is taken per step, never across
// a job. A rule that cannot be read or found records nothing; every other outcome is recorded
// and notified. A run the user cancelled is recorded with " · cancelada" and answers an error
// whose text is that summary.
util::Result<RunResult> execute_rule(const RuleRun& run, const std::string& rule_id);

}  // namespace jobs
