#pragma once
// What the steps of one scan share.
#include <atomic>
#include <cstdint>
#include <string_view>

#include "db/locked.hpp"
#include "db/records.hpp"
#include "imap_src/imap_conn.hpp"
#include "jobs/event_sink.hpp"
#include "jobs/scan/message_sink.hpp"
#include "jobs/scan/scan_summary.hpp"

namespace jobs {

struct ScanRun {
  db::Locked& db;
  const db::Account& account;
  std::atomic<bool>& cancel;
  EventSink& events;
  imap_src::ImapConn conn;
  MessageSink sink;
  ScanSummary summary;

  void progress(std::string_view stage, std::uint64_t done, std::uint64_t total, std::string_view detail);
};

}  // namespace jobs
