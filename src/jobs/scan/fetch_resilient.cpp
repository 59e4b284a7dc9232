/*
 * Fetches message summaries for one batch of UIDs and falls back step by step when the server
 * refuses or leaves some out. fetch_resilient asks for everything at once; on success missing_uids
 * finds the gaps and read_light fills them, on failure reconnect renews the session and the batch
 * is split in two. `conn` is replaced in place, so the caller and both halves go on with the
 * newest session, and `summary` gathers the counts across the whole recursion.
 */
#include "jobs/scan/fetch_resilient.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <unordered_set>

#include "accounts/connect_account.hpp"
#include "imap_src/imap_error.hpp"
#include "imap_src/summary_from_fetch.hpp"
#include "jobs/scan/summary_rows.hpp"

namespace jobs {

util::Result<void> reconnect(imap_src::ImapConn& conn, const db::Account& account,
                             const std::string& folder) {
  // The UIDs in hand were read under the folder as the session being replaced has it open.
  const auto known = conn.uidvalidity();
  // The new session is opened before the old one is given up: a failed connection leaves `conn` as
  // it was, while a failure further down leaves it already replaced.
  auto fresh = accounts::connect_account(account);
  if (!fresh) return util::fail(fresh.error());
  conn = std::move(*fresh);
  auto opened = conn.examine(folder);
  if (!opened) return util::fail(opened.error());
  // Another UIDVALIDITY: the same UIDs may name other messages now, so nothing read on this
  // session belongs under the folder row the pass wrote.
  if (known != *opened) return util::fail(imap_src::kFolderChanged);
  return {};
}

// Compares by UID and not by number of responses, so order does not matter: asked for 4, 5, 6 and
// given 6 and 4, it returns 5. A response without a UID covers nothing.
std::vector<std::uint32_t> missing_uids(const std::vector<std::uint32_t>& uids,
                                        const std::vector<imap_src::FetchMessage>& got) {
  std::unordered_set<std::uint32_t> present;
  for (const auto& m : got)
    if (m.uid) present.insert(*m.uid);
  std::vector<std::uint32_t> out;
  for (std::uint32_t uid : uids)
    if (!present.contains(uid)) out.push_back(uid);
  return out;
}

std::uint64_t unread_structures(const std::vector<imap_src::FetchMessage>& got) {
  return static_cast<std::uint64_t>(
      std::count_if(got.begin(), got.end(), [](const auto& m) { return m.body_structure_unread; }));
}

util::Result<std::vector<db::MessageRow>> read_light(imap_src::ImapConn& conn, const db::Account& account,
                                                     const std::string& folder,
                                                     const std::vector<std::uint32_t>& missing,
                                                     ScanSummary& summary) {
  std::vector<db::MessageRow> out;
  for (std::size_t at = 0; at < missing.size(); at += kLightChunk) {
    // The end is clamped to the list: 120 missing UIDs go as 50, 50 and 20. An empty `missing`
    // sends no request at all.
    const std::vector<std::uint32_t> chunk(
        missing.begin() + static_cast<std::ptrdiff_t>(at),
        missing.begin() + static_cast<std::ptrdiff_t>(std::min(missing.size(), at + kLightChunk)));
    auto rows = conn.fetch_light(chunk);
    if (!rows) {
      // A failed reconnection ends the whole read and loses the rows of earlier chunks too,
      // whereas a second refusal below costs this chunk alone.
      if (auto r = reconnect(conn, account, folder); !r) return util::fail(r.error());
      rows = conn.fetch_light(chunk);
      if (!rows) rows.emplace();  // twice refused: the whole chunk counts as skipped
    }
    std::unordered_set<std::uint32_t> came;
    for (const auto& row : *rows) came.insert(row.uid);
    // Counted before the rows are moved out below. With a chunk of 50 and 48 distinct rows back,
    // partial grows by 48 and skipped by 2.
    summary.partial += rows->size();
    summary.skipped += static_cast<std::uint64_t>(
        std::count_if(chunk.begin(), chunk.end(), [&](std::uint32_t uid) { return !came.contains(uid); }));
    append_rows(std::move(*rows), out);
  }
  return out;
}

util::Result<std::vector<db::MessageRow>> fetch_resilient(imap_src::ImapConn& conn,
                                                          const db::Account& account,
                                                          const FolderName& folder,
                                                          const std::vector<std::uint32_t>& uids,
                                                          ScanSummary& summary) {
  if (uids.empty()) return std::vector<db::MessageRow>{};
  auto fetched = conn.fetch_summaries(uids);
  if (fetched) {
    // One response per UID of the batch: a repeated one is merged, a foreign one dropped, so that
    // neither hides a UID the server left out.
    const auto& full = fetched->messages;
    std::vector<db::MessageRow> rows;
    rows.reserve(uids.size());
    for (const auto& m : full)
      if (auto row = imap_src::summary_from_fetch(m)) rows.push_back(to_row(std::move(*row)));
    summary.partial += unread_structures(full);
    auto light = read_light(conn, account, folder.raw, missing_uids(uids, full), summary);
    if (!light) return util::fail(light.error());
    std::move(light->begin(), light->end(), std::back_inserter(rows));
    return rows;
  }
  if (auto r = reconnect(conn, account, folder.raw); !r) return util::fail(r.error());
  // Both halves are non-empty and shorter than the batch, so the recursion ends at single
  // messages: 5 UIDs split into 2 and 3. If one UID out of 8 makes the fetch fail, the batch
  // narrows through 4 and 2 to that one, and the other seven still get full rows.
  if (uids.size() > 1) {
    const auto half = static_cast<std::ptrdiff_t>(uids.size() / 2);
    auto first = fetch_resilient(conn, account, folder, {uids.begin(), uids.begin() + half}, summary);
    if (!first) return first;
    auto second = fetch_resilient(conn, account, folder, {uids.begin() + half, uids.end()}, summary);
    if (!second) return second;
    std::move(second->begin(), second->end(), std::back_inserter(*first));
    return first;
  }
  // Only a single UID gets here, already refused by the full fetch and now on a new session.
  auto light = conn.fetch_light(uids);
  if (light) {
    summary.partial += light->size();
    std::vector<db::MessageRow> rows;
    rows.reserve(light->size());
    append_rows(std::move(*light), rows);
    return rows;
  }
  // Renewed even though this message is given up, because the other half or the next batch carries
  // on with `conn`. The empty list returned below is a success, which keeps the rows of its
  // neighbours.
  if (auto r = reconnect(conn, account, folder.raw); !r) return util::fail(r.error());
  ++summary.skipped;
  summary.errors.push_back(fmt::format("{}: e-mail UID {} não pôde ser lido ({})", folder.display,
                                       uids.front(), light.error().text()));
  return std::vector<db::MessageRow>{};
}

}  // namespace jobs
