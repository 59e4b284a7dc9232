#pragma once
// Reads one mail account into the index: the quota, the folder rows in line with the server's
// list, and per folder the messages that left the server forgotten and the summaries (with
// attachment lists) of those the index does not know added, batch by batch. Read-only on the
// server.
#include <atomic>

#include "db/locked.hpp"
#include "db/records.hpp"
#include "jobs/event_sink.hpp"
#include "jobs/scan/scan_summary.hpp"
#include "util/error.hpp"

namespace jobs {

// Blocking. Takes the index lock only for short steps, never across the network; sends the
// "progress" events of the job "scan" with the account's id (the last one, "fim", only when it does not
// fail). A cancellation ends it normally, "leitura cancelada" among the errors. Writes no log row.
util::Result<ScanSummary> scan_account(db::Locked& db, const db::Account& account, std::atomic<bool>& cancel,
                                       EventSink& events);

}  // namespace jobs
