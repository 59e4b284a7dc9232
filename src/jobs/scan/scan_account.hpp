#pragma once
// Reads one mail account into the index: the quota, the folder rows in line with the server's
// list, and per folder the messages that left the server forgotten and the summaries (with
// attachment lists) of those the index does not know added, batch by batch. Read-only on the
// server.
#include <atomic>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "db/locked.hpp"
#include "db/records.hpp"
#include "imap_src/imap_conn.hpp"
#include "jobs/event_sink.hpp"
#include "jobs/progress.hpp"
#include "jobs/scan/scan_summary.hpp"
#include "util/error.hpp"

namespace jobs {

// Blocking. Takes the index lock only for short steps, never across the network; sends the
// "progress" events of the job "scan" with the account's id (the last one, "fim", only when it does not
// fail). A cancellation ends it normally, "leitura cancelada" among the errors. Writes no log row.
util::Result<ScanSummary> scan_account(db::Locked& db, const db::Account& account, std::atomic<bool>& cancel,
                                       EventSink& events);

// The last step of a job that changed the account's mailbox, on the job's own session after its
// last change: the folders it added to, removed from or replaced in (raw names) read again by the
// scan's own folder pass (new UIDs fetched, gone ones forgotten, the server count stored), then
// the quota. Nothing to do when nothing changed. Reports as `job` (a "releitura" event first, then
// the pass's "pasta" and "mensagens"); a new session may take the place of `conn`. Never fails the
// job: none when all was read, else the one error line for the job's result (what the job did
// stays done).
std::optional<std::string> reread_changed(db::Locked& db, const db::Account& account,
                                          imap_src::ImapConn& conn, const std::set<std::string>& changed,
                                          Job job, EventSink& events);

}  // namespace jobs
