#pragma once
// The summaries of one batch of new UIDs, read so that a misbehaving server costs as little as
// possible: what the full fetch leaves out is read light, a fetch that fails is retried on a new
// session in halves down to single messages, and a message nothing can read is skipped with a note.
#include <cstdint>
#include <string>
#include <vector>

#include "db/mail_rows.hpp"
#include "db/records.hpp"
#include "imap_src/imap_conn.hpp"
#include "jobs/folder_name.hpp"
#include "jobs/scan/scan_summary.hpp"
#include "util/error.hpp"

namespace jobs {

inline constexpr std::size_t kLightChunk = 50;

// Full rows first (with their attachment rows), then light ones. Adds to summary.partial,
// summary.skipped and summary.errors. Fails only when a reconnection or the reopening of the
// folder fails, or the folder reopened has another UIDVALIDITY; `conn` may have been replaced by
// then, and the rows read so far are dropped.
util::Result<std::vector<db::MessageRow>> fetch_resilient(imap_src::ImapConn& conn,
                                                          const db::Account& account,
                                                          const FolderName& folder,
                                                          const std::vector<std::uint32_t>& uids,
                                                          ScanSummary& summary);

// The UIDs of `uids` (in their order) that no response of `got` carries.
std::vector<std::uint32_t> missing_uids(const std::vector<std::uint32_t>& uids,
                                        const std::vector<imap_src::FetchMessage>& got);

// How many responses of `got` sent a body structure too deep to read: their rows carry no
// attachments, as light ones do, and count as partial like them.
std::uint64_t unread_structures(const std::vector<imap_src::FetchMessage>& got);

// Light rows of `missing` in chunks of kLightChunk, each chunk tried again once on a new session;
// counted as partial, what still does not come back as skipped.
util::Result<std::vector<db::MessageRow>> read_light(imap_src::ImapConn& conn, const db::Account& account,
                                                     const std::string& folder,
                                                     const std::vector<std::uint32_t>& missing,
                                                     ScanSummary& summary);

// A new session in place of `conn` (dropped without LOGOUT), with `folder` open read-only again.
// Fails with kFolderChanged when the folder's UIDVALIDITY is not the one `conn` had it open with (or
// `conn` had none open): the UIDs in hand may then name other messages.
util::Result<void> reconnect(imap_src::ImapConn& conn, const db::Account& account, const std::string& folder);

}  // namespace jobs
