#include "jobs/archive_run.hpp"

#include <fmt/format.h>

#include <future>
#include <map>
#include <optional>
#include <span>

#include "db/accounts.hpp"
#include "db/messages.hpp"
#include "db/ops_log.hpp"
#include "db/transaction.hpp"
#include "db/trash.hpp"
#include "imap_src/fetch_merge.hpp"
#include "jobs/archive_export.hpp"
#include "jobs/archive_folder.hpp"
#include "jobs/batch_sync.hpp"
#include "jobs/connect_account.hpp"
#include "jobs/eml_name.hpp"
#include "jobs/fetch_whole.hpp"
#include "jobs/folder_rows.hpp"
#include "jobs/human_size.hpp"
#include "jobs/message_id_of.hpp"
#include "jobs/progress.hpp"
#include "jobs/write_verified.hpp"
#include "util/civil_date.hpp"
#include "util/mutf7.hpp"
#include "util/safe_filename.hpp"

namespace jobs {
namespace {

constexpr const char* kGmailFolders =
    "no Gmail as pastas são etiquetas: use \"Exportar e libertar\" ou crie um filtro de etiqueta no próprio "
    "Gmail";
constexpr const char* kCancelled = "cancelado pelo utilizador";

struct Folder {
  std::vector<db::MessageRef> messages;
  std::optional<std::uint32_t> uidvalidity;  // the one the index read its UIDs under
};

// "%d/%m/%Y" of the cutoff in UTC; empty outside the calendar range.
std::string cutoff_text(std::int64_t before) {
  const std::string year = year_of(before);
  if (year == "sem-data") return "";
  const std::int64_t days = before >= 0 ? before / 86400 : (before - 86399) / 86400;
  const util::CivilDate d = util::civil_from_days(days);
  return fmt::format("{:02}/{:02}/{}", d.day, d.month, year);
}

// The run's state between the steps of one account.
class Run {
 public:
  Run(db::Locked& db, const ArchiveRequest& req, const db::Account& account,
      const std::optional<std::string>& trash, imap_src::ImapConn& conn, std::atomic<bool>& cancel,
      EventSink& events, std::uint64_t total)
      : db_(db),
        req_(req),
        account_(account),
        trash_(trash),
        conn_(conn),
        cancel_(cancel),
        events_(events),
        total_(total),
        folders_(conn, hierarchy_delimiter(conn)) {}

  // False when the run was cancelled in this folder.
  util::Result<bool> folder(const std::string& raw, const Folder& f) {
    const std::string display = util::decode_mutf7(raw);
    auto selected = conn_.select(raw);
    // UIDs read under another UIDVALIDITY may name other messages now, and without the one they
    // were read under nothing shows that they do not.
    if (selected && (!f.uidvalidity || *f.uidvalidity != *selected))
      selected = util::fail(imap_src::kFolderChanged);
    if (!selected) {
      result.failed += f.messages.size();
      result.errors.push_back(display + ": " + selected.error().text());
      return true;
    }
    std::vector<std::uint32_t> moved;
    bool go_on = true;
    for (std::size_t at = 0, end = 0; go_on && at < f.messages.size(); at = end) {
      // Up to kBatch messages and kBatchBytes as indexed (at least one), held in memory at once.
      std::int64_t bytes = 0;
      for (end = at; end < f.messages.size() && end - at < kBatch && (end == at || bytes < kBatchBytes);
           ++end)
        bytes += f.messages[end].size;
      const std::span<const db::MessageRef> chunk(f.messages.data() + at, end - at);
      // The export fetches a batch's messages with one command; each is still written, flushed
      // and read back before it moves.
      std::map<std::uint32_t, util::Result<std::string>> raws;
      util::Result<void> fetched;
      if (req_.mode != ArchiveMode::ServerFolder) fetched = fetch_batch(chunk, raws);
      // The batch's Message-IDs are read on another thread while its files are written; the
      // bytes stay in `raws` until both are done.
      std::future<std::map<std::uint32_t, std::optional<std::string>>> ids;
      if (fetched && req_.mode == ArchiveMode::ExportAndTrash)
        ids = std::async(std::launch::async, [&raws] {
          std::map<std::uint32_t, std::optional<std::string>> out;
          for (const auto& [uid, bytes] : raws)
            if (bytes) out[uid] = message_id_of(*bytes);
          return out;
        });
      const std::size_t first = group_.size();
      for (const auto& m : chunk) {
        if (cancel_.load()) {
          result.errors.push_back(kCancelled);
          go_on = false;
          break;
        }
        emit_progress(events_, progress("archive", "mensagem", ++done_, total_,
                                        display + " · " + m.subject.value_or("")));
        if (req_.mode == ArchiveMode::ServerFolder) {
          if (auto r = to_server_folder(raw, *selected, m); !r) {
            failed(display, m, r.error());
          } else {
            ++result.ok;
            moved.push_back(m.uid);
          }
          continue;
        }
        auto exported = fetched ? export_one(display, m, raws) : util::fail(fetched.error());
        if (!exported) {
          failed(display, m, exported.error());
          continue;
        }
        group_bytes_ += exported->file.size;
        group_.push_back({m, std::move(*exported)});
      }
      if (ids.valid()) {
        auto found = ids.get();
        for (std::size_t i = first; i < group_.size(); ++i)
          group_[i].file.message_id = std::move(found[group_[i].message.uid]);
      }
      if (group_.size() >= kGroup || group_bytes_ >= kGroupBytes) next_group(display, *selected, moved);
    }
    // The last group goes to its flush, then moves too.
    next_group(display, *selected, moved);
    next_group(display, *selected, moved);
    util::Result<void> forgot;
    {
      std::lock_guard lock(db_.mutex);
      forgot = db::forget_messages(db_.conn, account_.id, raw, moved);
    }
    if (!forgot) return util::fail(forgot.error());
    return go_on;
  }

  RunResult result;

 private:
  // Up to kBatch messages are fetched with one command and held in memory; their files are
  // written with no flush each and gather in a group of up to kGroup messages (or kGroupBytes),
  // made durable with one flush and read back on sync_'s thread, while the next group is fetched
  // and written. A group moves to the Trash with one command, only once each of its files read
  // back exactly after that flush, and its folders were flushed.
  static constexpr std::size_t kBatch = 100;
  static constexpr std::int64_t kBatchBytes = 64 << 20;
  static constexpr std::size_t kGroup = 1000;
  static constexpr std::int64_t kGroupBytes = 256 << 20;
  struct Exported {
    const db::MessageRef& message;
    ExportedMessage file;
  };
  struct Group {
    std::vector<Exported> messages;
    std::future<std::vector<util::Result<void>>> flushed;  // one answer per message, in order
  };

  // The whole messages of `chunk`, by UID; one that the server did not return is left out, and one
  // whose bytes are not its RFC822.SIZE is kept as its failure (its export then fails alone: a
  // short copy would stand for the message once it is in the Trash).
  util::Result<void> fetch_batch(std::span<const db::MessageRef> chunk,
                                 std::map<std::uint32_t, util::Result<std::string>>& out) {
    std::vector<std::uint32_t> uids;
    for (const auto& m : chunk) uids.push_back(m.uid);
    auto reply = conn_.session.uid_fetch(imap_src::uid_set(uids), "(UID RFC822.SIZE BODY.PEEK[])");
    if (!reply) return util::fail(reply.error());
    for (const auto& m : imap_src::merge_fetch(std::move(reply->fetch), uids)) {
      const imap_src::Section* whole = m.section("");
      if (!m.uid || !whole || !whole->data) continue;
      std::string raw = reply->buffer->take(*whole->data);
      if (auto checked = check_whole(*m.uid, raw.size(), m.rfc822_size); !checked)
        out[*m.uid] = util::fail(checked.error());
      else
        out[*m.uid] = std::move(raw);
    }
    return {};
  }

  void failed(const std::string& display, const db::MessageRef& m, const util::Error& e) {
    ++result.failed;
    result.errors.push_back(display + " · " + m.subject.value_or("") + ": " + e.text());
  }

  util::Result<void> to_server_folder(const std::string& raw, std::uint32_t uidvalidity,
                                      const db::MessageRef& m) {
    if (conn_.is_gmail) return util::fail(kGmailFolders);
    auto target = folders_.ensure_year(year_of(m.date));
    if (!target) return util::fail(target.error());
    if (auto kept = keep_root(); !kept) return kept;
    if (auto again = conn_.select(raw); !again) return util::fail(again.error());
    return conn_.remove_uid({uidvalidity, m.uid}, *target);
  }

  util::Result<ExportedMessage> export_one(const std::string& display, const db::MessageRef& m,
                                           const std::map<std::uint32_t, util::Result<std::string>>& raws) {
    auto dest = export_destination(req_.destination);
    if (!dest) return util::fail(dest.error());
    auto found = raws.find(m.uid);
    if (found == raws.end()) return util::fail(fmt::format("a mensagem {} já não existe nesta pasta", m.uid));
    if (!found->second) return util::fail(found->second.error());
    const auto dir =
        *dest / util::safe_filename(account_.label) / util::safe_filename(display) / year_of(m.date);
    // export_and_trash run again after a fault finds the exports the first run left.
    return export_message(dir, m, *found->second, sync_, pending_,
                          req_.mode == ArchiveMode::ExportOnly ? SameBytes::new_file : SameBytes::reuse);
  }

  // The messages written so far go to their flush; the group before them, flushed meanwhile,
  // moves.
  void next_group(const std::string& display, std::uint32_t uidvalidity, std::vector<std::uint32_t>& moved) {
    std::optional<Group> started;
    if (!group_.empty()) {
      std::vector<WrittenCopy> copies;
      for (const auto& e : group_) copies.push_back(e.file.file);
      started = Group{std::move(group_), sync_.flush(std::move(copies))};
      group_.clear();
      group_bytes_ = 0;
    }
    if (flushing_) commit(display, uidvalidity, moved, *flushing_);
    flushing_ = std::move(started);
  }

  // The group's copies made durable, then (export_and_trash) moved and recorded. A failure fails
  // every message of the group; messages that left the folder join `moved` all the same.
  void commit(const std::string& display, std::uint32_t uidvalidity, std::vector<std::uint32_t>& moved,
              Group& group) {
    const auto flushed = group.flushed.get();
    std::vector<Exported> batch;
    // A copy that did not flush or read back exactly fails its own message, which stays on the
    // server.
    for (std::size_t i = 0; i < group.messages.size(); ++i) {
      if (!flushed[i])
        failed(display, group.messages[i].message, flushed[i].error());
      else
        batch.push_back(std::move(group.messages[i]));
    }
    if (batch.empty()) return;
    auto fail_all = [&](const util::Error& e) {
      for (const auto& b : batch) failed(display, b.message, e);
    };
    if (auto flushed = pending_.flush(); !flushed) return fail_all(flushed.error());
    if (req_.mode == ArchiveMode::ExportOnly) {
      result.ok += batch.size();
      return;
    }
    std::vector<std::uint32_t> uids;
    for (const auto& b : batch) uids.push_back(b.message.uid);
    auto where = conn_.move_uids(uidvalidity, uids, *trash_);
    if (!where) return fail_all(where.error());
    moved.insert(moved.end(), uids.begin(), uids.end());
    if (auto recorded = record(batch, *where); !recorded) return fail_all(recorded.error());
    result.ok += batch.size();
    for (const auto& b : batch) result.in_trash += static_cast<std::int64_t>(b.file.file.size);
  }

  util::Result<void> record(const std::vector<Exported>& batch,
                            const std::vector<std::optional<imap_src::FolderUid>>& where) {
    std::lock_guard lock(db_.mutex);
    auto tx = db::Transaction::begin(db_.conn);
    if (!tx) return util::fail(tx.error());
    for (std::size_t i = 0; i < batch.size(); ++i) {
      const auto& f = batch[i].file;
      if (!f.message_id) continue;  // nothing to find it by in the Trash: never purged
      db::TrashCopy copy{f.sha256, std::nullopt, std::nullopt};
      if (where[i]) copy = {f.sha256, where[i]->uid, where[i]->uidvalidity};
      if (auto r =
              db::record_trashed(db_.conn, account_.id, *f.message_id, static_cast<std::int64_t>(f.file.size),
                                 f.file.path.string(), batch[i].message.subject, copy);
          !r)
        return r;
    }
    return tx->commit();
  }

  // A root under the namespace does not begin with "Arquivo Molvara": it is kept so that later
  // plans and runs leave it out as they leave out the top-level one.
  util::Result<void> keep_root() {
    const auto& root = folders_.root_under_namespace();
    if (!root || root_kept_) return {};
    std::lock_guard lock(db_.mutex);
    auto kept = db::set_setting(db_.conn, archive_root_key(account_.id), *root);
    root_kept_ = kept.has_value();
    return kept;
  }

  bool root_kept_ = false;
  std::vector<Exported> group_;  // being written
  std::int64_t group_bytes_ = 0;
  std::optional<Group> flushing_;  // written, its flush and reading back under way
  FolderFlush pending_;
  BatchSync sync_;
  db::Locked& db_;
  const ArchiveRequest& req_;
  const db::Account& account_;
  const std::optional<std::string>& trash_;
  imap_src::ImapConn& conn_;
  std::atomic<bool>& cancel_;
  EventSink& events_;
  std::uint64_t total_;
  std::uint64_t done_ = 0;
  ArchiveFolders folders_;
};

}  // namespace

std::string archive_log_detail(const std::string& label, std::int64_t before, const RunResult& r) {
  const std::string size = r.in_trash > 0 ? human_size(r.in_trash) + " no Lixo" : human_size(0);
  return fmt::format("{} · antes de {} · {} e-mails · {} falhas · {}", label, cutoff_text(before), r.ok,
                     r.failed, size);
}

util::Result<RunResult> run_archive(db::Locked& db, const ArchiveRequest& req, std::atomic<bool>& cancel,
                                    EventSink& events) {
  util::Result<db::Account> account;
  util::Result<std::optional<std::string>> trash;
  std::map<std::string, Folder> folders;
  std::uint64_t total = 0;
  {
    std::lock_guard lock(db.mutex);
    account = db::get_account(db.conn, req.account_id);
    if (!account) return util::fail(account.error());
    trash = db::folder_special(db.conn, req.account_id, "trash");
    if (!trash) return util::fail(trash.error());
    auto selected = archive_selection(db.conn, req.account_id, req.before, req.folders);
    if (!selected) return util::fail(selected.error());
    total = selected->size();
    for (auto& m : *selected) folders[m.folder].messages.push_back(std::move(m));
    for (auto& [name, f] : folders) {
      auto v = stored_uidvalidity(db.conn, req.account_id, name);
      if (!v) return util::fail(v.error());
      f.uidvalidity = *v;
    }
  }
  if (req.mode == ArchiveMode::ExportAndTrash && !*trash)
    return util::fail("pasta Lixo não encontrada nesta conta; leia a conta de novo");
  auto conn = connect_account(*account);
  if (!conn) return util::fail(conn.error());
  Run run(db, req, *account, *trash, *conn, cancel, events, total);
  for (const auto& [name, f] : folders) {
    auto go_on = run.folder(name, f);
    if (!go_on) return util::fail(go_on.error());
    if (!*go_on) break;
  }
  std::move(*conn).logout();
  const auto mode = static_cast<std::size_t>(req.mode);
  util::Result<void> logged;
  {
    std::lock_guard lock(db.mutex);
    logged = db::log_op(db.conn, account->id, db::action::kByArchiveMode[mode], run.result.failed == 0, 0,
                        archive_log_detail(account->label, req.before, run.result));
  }
  if (!logged) return util::fail(logged.error());
  emit_progress(events, progress("archive", kLastStage, total, total, "Concluído"));
  return std::move(run.result);
}

}  // namespace jobs
