#include "jobs/scan/scan_account.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <unordered_set>

#include "accounts/connect_account.hpp"
#include "db/accounts.hpp"
#include "db/folders.hpp"
#include "db/kept_conversion.hpp"
#include "db/messages.hpp"
#include "jobs/progress.hpp"
#include "jobs/scan/folder_scan.hpp"
#include "jobs/scan/scan_run.hpp"

namespace jobs {

namespace {

constexpr const char* kCancelled = "leitura cancelada";

// On Gmail every label is a folder and All Mail holds each message once: only it, the Trash and
// Spam are read.
std::vector<imap_src::ServerFolder> folders_to_walk(const imap_src::ImapConn& conn,
                                                    std::vector<imap_src::ServerFolder> listed) {
  auto is = [](const imap_src::ServerFolder& f, const char* kind) { return f.special && *f.special == kind; };
  if (!conn.is_gmail ||
      std::none_of(listed.begin(), listed.end(), [&](const auto& f) { return is(f, "all"); }))
    return listed;
  std::erase_if(listed, [&](const auto& f) { return !is(f, "trash") && !is(f, "junk") && !is(f, "all"); });
  return listed;
}

// Under the lock: the rows of folders no longer walked go, with their messages and attachments.
util::Result<void> drop_unwalked(db::Connection& conn, const std::string& account_id,
                                 const std::vector<imap_src::ServerFolder>& kept) {
  auto stored = db::indexed_folders(conn, account_id);
  if (!stored) return util::fail(stored.error());
  std::unordered_set<std::string> names;
  for (const auto& f : kept) names.insert(f.name);
  for (const auto& name : *stored) {
    if (names.contains(name)) continue;
    if (auto r = db::reset_folder(conn, account_id, name); !r) return r;
    if (auto r = db::drop_folder_row(conn, account_id, name); !r) return r;
  }
  return {};
}

// The quota the server reports now, stored; nothing is stored when it reports none.
util::Result<void> store_quota(db::Locked& db, imap_src::ImapConn& conn, const std::string& account_id) {
  auto quota = conn.quota();
  if (!quota) return {};
  auto index = db.lock();
  return db::set_quota(*index, account_id, static_cast<std::int64_t>(quota->used),
                       static_cast<std::int64_t>(quota->limit));
}

// One folder of the walk, `index` of `count`. Its failure is noted and the session renewed, and
// the walk goes on.
void folder_pass(ScanRun& run, const imap_src::ServerFolder& folder, std::size_t index, std::size_t count) {
  const FolderName name = FolderName::of(folder.name);
  if (auto r = scan_folder(run, folder, name, index, count); !r) {
    run.summary.errors.push_back(fmt::format("{}: {}", name.display, r.error().text()));
    // A folder's trouble may have broken the session; a failed reconnection keeps the old one.
    if (auto fresh = accounts::connect_account(run.account)) run.conn = std::move(*fresh);
  }
}

void note_skipped(ScanSummary& summary) {
  if (summary.skipped > 0)
    summary.errors.push_back(fmt::format(
        "{} e-mails o servidor não devolveu (nem na leitura leve); a próxima leitura tenta de novo",
        summary.skipped));
}

// The sink's bulk path ends under the lock whatever way the scan leaves.
class SinkClose {
 public:
  explicit SinkClose(ScanRun& run) : run_(run) {}
  SinkClose(const SinkClose&) = delete;
  SinkClose& operator=(const SinkClose&) = delete;
  ~SinkClose() { (void)close(); }
  util::Result<void> close() {
    if (closed_) return {};
    closed_ = true;
    std::string index_file;
    {
      auto index = run_.db.lock();
      if (run_.sink.bulk()) index_file = index->filename();
      if (auto r = run_.sink.close(); !r) return r;
    }
    // The indexes a bulk load left out are built on a connection of their own, without the lock,
    // so the interface keeps answering meanwhile.
    if (!index_file.empty()) return db::build_order_indexes(index_file);
    return {};
  }

 private:
  ScanRun& run_;
  bool closed_ = false;
};

}  // namespace

util::Result<ScanSummary> scan_account(db::Locked& db, const db::Account& account, std::atomic<bool>& cancel,
                                       EventSink& events) {
  {
    // An index being converted takes no rows yet: the scan would read the mailbox only to fail.
    auto index = db.lock();
    if (auto r = db::refuse_while_converting(*index); !r) return util::fail(r.error());
  }
  emit_progress(events,
                progress(Job::Scan, "ligar", 0, 0, fmt::format("A ligar a {}", account.host), account.id));
  auto conn = accounts::connect_account(account);
  if (!conn) return util::fail(conn.error());
  ScanRun run{db, account, cancel, events, *conn, {}, {}, Job::Scan};

  if (auto r = store_quota(db, run.conn, account.id); !r) return util::fail(r.error());
  auto listed = run.conn.folders();
  if (!listed) return util::fail(listed.error());
  const auto kept = folders_to_walk(run.conn, std::move(*listed));
  const std::size_t n = kept.size();
  run.summary.folders = n;
  {
    auto index = db.lock();
    if (auto r = drop_unwalked(*index, account.id, kept); !r) return util::fail(r.error());
    if (auto r = run.sink.open(*index, account.id); !r) return util::fail(r.error());
  }
  SinkClose sink_close(run);
  run.progress("pastas", 0, n, fmt::format("{} pastas encontradas", n));

  for (std::size_t i = 0; i < n; ++i) {
    if (cancel.load()) break;
    folder_pass(run, kept[i], i, n);
  }
  // Checked once more after the walk: a cancellation seen only before a batch of the last folder
  // cut that folder short too.
  if (cancel.load()) run.summary.errors.push_back(kCancelled);
  note_skipped(run.summary);
  if (auto r = sink_close.close(); !r) return util::fail(r.error());
  std::move(run.conn).logout();
  {
    auto index = db.lock();
    if (auto r = db::set_last_scan(*index, account.id); !r) return util::fail(r.error());
  }
  run.progress("fim", n, n, "Leitura concluída");
  return std::move(run.summary);
}

std::optional<std::string> reread_changed(db::Locked& db, const db::Account& account,
                                          imap_src::ImapConn& conn, const std::set<std::string>& changed,
                                          Job job, EventSink& events) {
  if (changed.empty()) return std::nullopt;
  // What the job did is done: a cancellation does not leave the index short of it.
  std::atomic<bool> no_cancel{false};
  ScanRun run{db, account, no_cancel, events, conn, {}, {}, job};
  run.progress("releitura", 0, changed.size(), "A ler de novo as pastas alteradas");
  if (auto listed = run.conn.folders(); !listed) {
    run.summary.errors.push_back(listed.error().text());
  } else {
    // A changed folder the walk would not read (or that is gone) stays as the next scan finds it.
    auto kept = folders_to_walk(run.conn, std::move(*listed));
    std::erase_if(kept, [&](const imap_src::ServerFolder& f) { return !changed.contains(f.name); });
    for (std::size_t i = 0; i < kept.size(); ++i) folder_pass(run, kept[i], i, kept.size());
  }
  note_skipped(run.summary);
  if (auto r = store_quota(db, run.conn, account.id); !r) run.summary.errors.push_back(r.error().text());
  if (run.summary.errors.empty()) return std::nullopt;
  std::string why;
  for (const auto& e : run.summary.errors) why += (why.empty() ? "" : " | ") + e;
  return fmt::format("{}: não foi possível ler de novo o que mudou ({}); leia a conta de novo", account.label,
                     why);
}

}  // namespace jobs
