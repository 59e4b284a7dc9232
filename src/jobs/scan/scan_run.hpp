#pragma once
// What the steps of one scan share.
#include <atomic>
#include <cstdint>
#include <string_view>

#include "db/locked.hpp"
#include "db/records.hpp"
#include "imap_src/imap_conn.hpp"
#include "jobs/event_sink.hpp"
#include "jobs/progress.hpp"
#include "jobs/scan/message_sink.hpp"
#include "jobs/scan/scan_summary.hpp"

namespace jobs {

struct ScanRun {
  db::Locked& db;
  const db::Account& account;
  std::atomic<bool>& cancel;
  EventSink& events;
  // The session is its owner's (the scan's, or the job whose folders are read again); a
  // reconnection puts the new session in its place.
  imap_src::ImapConn& conn;
  MessageSink sink;
  ScanSummary summary;
  // A scan's events name their account; a job reading its folders again reports as that job.
  Job job = Job::Scan;

  void progress(std::string_view stage, std::uint64_t done, std::uint64_t total, std::string_view detail);
};

}  // namespace jobs
