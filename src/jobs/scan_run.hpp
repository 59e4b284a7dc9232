#pragma once
// What the steps of one scan share.
#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>

#include "db/locked.hpp"
#include "db/records.hpp"
#include "imap_src/imap_conn.hpp"
#include "jobs/event_sink.hpp"
#include "jobs/folder_name.hpp"
#include "jobs/message_sink.hpp"
#include "jobs/scan_summary.hpp"
#include "util/error.hpp"

namespace jobs {

inline constexpr std::size_t kBatchSize = 100;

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

// One kept folder (steps EXAMINE to the last batch), number `index` from 0 of `count`; `name` is
// its name with the display form the caller decoded. A failure ends this folder only; the caller
// notes it and reconnects.
util::Result<void> scan_folder(ScanRun& run, const imap_src::ServerFolder& folder, const FolderName& name,
                               std::size_t index, std::size_t count);

// The new UIDs of one folder (ascending) fetched in batches of kBatchSize, several in flight at a
// time, each written in one transaction as it comes; stops before a batch once the cancel flag is
// set. "mensagens" progress after each commit.
util::Result<void> fetch_new_messages(ScanRun& run, const FolderName& folder,
                                      const std::vector<std::uint32_t>& uids, std::string_view detail);

}  // namespace jobs
