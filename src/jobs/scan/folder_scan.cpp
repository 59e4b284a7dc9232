#include "jobs/scan/folder_scan.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <unordered_set>

#include "db/folders.hpp"
#include "db/messages.hpp"
#include "jobs/scan/new_messages.hpp"

namespace jobs {
namespace {

// Under the lock: a stale or unknown folder is emptied, its row set to what the server says, and
// the UIDs the index holds for it read.
util::Result<std::unordered_set<std::uint32_t>> bring_in_line(db::Connection& conn,
                                                              const std::string& account_id,
                                                              const imap_src::ServerFolder& folder,
                                                              std::uint32_t uidvalidity, std::size_t listed) {
  auto stored = db::stored_uidvalidity(conn, account_id, folder.name);
  if (!stored) return util::fail(stored.error());
  // The same UID may name another message once the UIDVALIDITY changed.
  if (!*stored || **stored != uidvalidity)
    if (auto r = db::reset_folder(conn, account_id, folder.name); !r) return util::fail(r.error());
  if (auto r = db::upsert_folder(conn, account_id, folder.name, uidvalidity, folder.special); !r)
    return util::fail(r.error());
  if (auto r = db::set_server_count(conn, account_id, folder.name, static_cast<std::int64_t>(listed)); !r)
    return util::fail(r.error());
  return db::known_uids(conn, account_id, folder.name);
}

}  // namespace

util::Result<void> scan_folder(ScanRun& run, const imap_src::ServerFolder& folder, const FolderName& name,
                               std::size_t index, std::size_t count) {
  run.progress("pasta", index, count, fmt::format("{}: a listar", name.display));
  auto uidvalidity = run.conn.examine(folder.name);
  if (!uidvalidity) return util::fail(uidvalidity.error());
  auto listed = run.conn.search_all();
  if (!listed) return util::fail(listed.error());

  auto known = run.db.with([&](db::Connection& c) {
    return bring_in_line(c, run.account.id, folder, *uidvalidity, listed->size());
  });
  if (!known) return util::fail(known.error());

  const std::unordered_set<std::uint32_t> on_server(listed->begin(), listed->end());
  std::vector<std::uint32_t> removed;
  for (std::uint32_t uid : *known)
    if (!on_server.contains(uid)) removed.push_back(uid);
  if (!removed.empty()) {
    std::sort(removed.begin(), removed.end());
    // A folder the server emptied (a purged Trash) goes in two statements, not two per message.
    const bool all = removed.size() == known->size();
    auto r = run.db.with([&](db::Connection& c) {
      return all ? db::reset_folder(c, run.account.id, folder.name)
                 : db::forget_messages(c, run.account.id, folder.name, removed);
    });
    if (!r) return r;
    run.summary.removed_messages += removed.size();
  }

  std::vector<std::uint32_t> fresh;
  for (std::uint32_t uid : *listed)
    if (!known->contains(uid)) fresh.push_back(uid);
  if (fresh.empty()) return {};
  return fetch_new_messages(run, name, fresh,
                            fmt::format("{} · pasta {}/{}", name.display, index + 1, count));
}

}  // namespace jobs
