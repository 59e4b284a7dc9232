#include "jobs/archive/archive_run.hpp"

#include <fmt/format.h>

#include <deque>
#include <future>
#include <map>
#include <optional>
#include <set>
#include <span>

#include "accounts/connect_account.hpp"
#include "db/accounts.hpp"
#include "db/folders.hpp"
#include "db/messages.hpp"
#include "db/ops_log.hpp"
#include "db/settings.hpp"
#include "jobs/archive/archive_commit.hpp"
#include "jobs/archive/archive_export.hpp"
#include "jobs/archive/archive_folder.hpp"
#include "jobs/archive/batch_sync.hpp"
#include "jobs/archive/server_folder_move.hpp"
#include "jobs/eml_name.hpp"
#include "jobs/fetch_whole.hpp"
#include "jobs/human_size.hpp"
#include "jobs/message_id_of.hpp"
#include "jobs/progress.hpp"
#include "jobs/scan/scan_account.hpp"
#include "jobs/shared_conn.hpp"
#include "jobs/side_session.hpp"
#include "jobs/write_verified.hpp"
#include "util/civil_date.hpp"
#include "util/mutf7.hpp"
#include "util/safe_filename.hpp"
#include "util/work_queue.hpp"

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
      const std::optional<std::string>& trash, SharedConn& conn, SideSession* side,
      const accounts::AccountSignIn& sign_in, std::atomic<bool>& cancel, EventSink& events,
      std::uint64_t total)
      : db_(db),
        req_(req),
        account_(account),
        conn_(conn),
        cancel_(cancel),
        events_(events),
        total_(total),
        trash_(trash),
        sign_in_(sign_in),
        folders_(conn.with([](imap_src::ImapConn& c) { return hierarchy_delimiter(c); })),
        commit_(db, account.id, req.mode, trash, side, &sign_in) {}

  // False when the run was cancelled in this folder.
  util::Result<bool> folder(const std::string& raw, const Folder& f) {
    const std::string display = util::decode_mutf7(raw);
    if (server_fault_) {
      left_ += f.messages.size();
      return true;
    }
    // UIDs read under another UIDVALIDITY may name other messages now, and without the one they
    // were read under nothing shows that they do not.
    auto selected = locked_select(raw, f.uidvalidity);
    if (!selected) {
      result.failed += f.messages.size();
      result.errors.push_back(display + ": " + selected.error().message());
      return true;
    }
    std::vector<std::uint32_t> moved;
    folder_groups_ = 0;
    bool go_on = true;
    for (std::size_t at = 0, end = 0; go_on && at < f.messages.size(); at = end) {
      // The server's fault stops the fetching too: what is fetched would not move.
      if (server_fault_) {
        left_ += f.messages.size() - at;
        break;
      }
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
      if (req_.mode != ArchiveMode::ServerFolder) fetched = fetch_batch(*selected, chunk, raws);
      // The batch's Message-IDs are read on other threads while its files are written; the
      // bytes stay in `raws` until both are done.
      std::map<std::uint32_t, std::future<std::optional<std::string>>> ids;
      if (fetched && req_.mode == ArchiveMode::ExportAndTrash)
        for (const auto& [uid, bytes] : raws)
          if (bytes) ids.emplace(uid, id_readers_.submit(&*bytes));
      const std::size_t first = group_.size();
      for (const auto& m : chunk) {
        if (cancel_.load()) {
          result.errors.push_back(kCancelled);
          go_on = false;
          break;
        }
        emit_progress(events_, progress(Job::Archive, "mensagem", ++done_, total_,
                                        display + " · " + m.subject.value_or("")));
        if (req_.mode == ArchiveMode::ServerFolder) {
          if (server_fault_) {
            ++left_;
            continue;
          }
          auto r = to_server_folder(raw, *selected, m);
          if (!r) {
            failed(display, m, r.error());
            continue;
          }
          // Gone from its folder, counted or not.
          moved.push_back(m.uid);
          if (r->count == MoveFate::Count::Failed) {
            failed(display, m, util::Error(*r->line));
            continue;
          }
          if (r->count == MoveFate::Count::Moved) ++result.ok;
          if (r->line) result.errors.push_back(display + " · " + m.subject.value_or("") + ": " + *r->line);
          continue;
        }
        auto exported = fetched ? export_one(display, m, raws) : util::fail(fetched.error());
        if (!exported) {
          failed(display, m, exported.error());
          continue;
        }
        group_bytes_ += exported->file.size;
        group_.push_back({&m, std::move(*exported)});
      }
      for (std::size_t i = first; i < group_.size(); ++i)
        if (auto id = ids.find(group_[i].message->uid); id != ids.end())
          group_[i].file.message_id = id->second.get();
      // Every parse ends before the bytes go, those of messages that were not written too.
      for (auto& [uid, id] : ids)
        if (id.valid()) id.wait();
      if (group_.size() >= (folder_groups_ ? kGroup : kFirstGroup) || group_bytes_ >= kGroupBytes)
        if (auto r = hand_over(raw, *selected, display, kInFlight); !r) return util::fail(r.error());
    }
    // The folder's groups all finish before the next folder is selected.
    if (auto r = hand_over(raw, *selected, display, 0); !r) return util::fail(r.error());
    if (!moved.empty()) {
      auto forgot =
          db_.with([&](db::Connection& c) { return db::forget_messages(c, account_.id, raw, moved); });
      if (!forgot) return util::fail(forgot.error());
    }
    return go_on;
  }

  // The messages the server's fault left out, counted as failed with that fault named once (also
  // when it showed in the last move, which moved all it was asked).
  void count_left() {
    if (!server_fault_) return;
    result.failed += left_;
    result.errors.push_back(account_.label + ": " + *server_fault_);
    left_ = 0;
  }

  RunResult result;
  std::set<std::string> changed;  // the folders a change on the server was sent for, by raw name

 private:
  // Up to kBatch messages are fetched with one command and held in memory; their files are
  // written with no flush each and gather in a group of up to kGroup messages (or kGroupBytes),
  // which is then handed over: made durable with one flush and read back on sync_'s thread, then
  // its folders flushed and (export_and_trash) moved to the Trash with one command on
  // commit_'s, while the next groups are fetched and written. A folder's first group is its first
  // batch, so that the moves begin while the rest is fetched. At most kInFlight groups are
  // handed over and not yet finished: a cancelled run still finishes those.
  static constexpr std::size_t kBatch = 100;
  static constexpr std::int64_t kBatchBytes = 64 << 20;
  static constexpr std::size_t kGroup = 1000;
  static constexpr std::size_t kFirstGroup = kBatch;
  static constexpr std::int64_t kGroupBytes = 256 << 20;
  static constexpr std::size_t kInFlight = 3;
  // Reading a Message-ID parses the whole message: slower than writing it, so several threads.
  static constexpr std::size_t kIdReaders = 4;

  imap_src::ImapResult<std::uint32_t> locked_select(const std::string& raw,
                                                    std::optional<std::uint32_t> known) {
    return conn_.with([&](imap_src::ImapConn& c) { return c.select_known(raw, known); });
  }

  // The whole messages of `chunk`, by UID; one that the server did not return is left out, and one
  // whose bytes are not its RFC822.SIZE is kept as its failure (its export then fails alone: a
  // short copy would stand for the message once it is in the Trash).
  util::Result<void> fetch_batch(std::uint32_t uidvalidity, std::span<const db::MessageRef> chunk,
                                 std::map<std::uint32_t, util::Result<std::string>>& out) {
    std::vector<std::uint32_t> uids;
    for (const auto& m : chunk) uids.push_back(m.uid);
    auto fetched = conn_.with([&](imap_src::ImapConn& c) { return c.fetch_bodies(uidvalidity, uids); });
    if (!fetched) return util::fail(fetched.error());
    for (const auto& m : fetched->messages) {
      const imap_src::Section* whole = m.section("");
      if (!m.uid || !whole || !whole->data) continue;
      std::string raw = fetched->buffer->take(*whole->data);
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

  util::Result<ServerFolderMove> to_server_folder(const std::string& raw, std::uint32_t uidvalidity,
                                                  const db::MessageRef& m) {
    auto target = conn_.with([&](imap_src::ImapConn& c) -> util::Result<std::string> {
      if (c.is_gmail) return util::fail(kGmailFolders);
      return folders_.ensure_year(c, year_of(m.date));
    });
    if (!target) return util::fail(target.error());
    if (auto kept = keep_root(); !kept) return util::fail(kept.error());
    return conn_.with([&](imap_src::ImapConn& c) -> util::Result<ServerFolderMove> {
      if (auto again = c.select(raw); !again) return util::fail(again.error());
      // The root and the year's folder may be new to the index too.
      changed.insert(raw);
      changed.insert(folders_.root());
      changed.insert(*target);
      auto moved = move_to_server_folder(c, sign_in_, raw, uidvalidity, m, *target);
      if (c.expunged_unasked()) server_fault_ = *c.expunged_unasked();
      return moved;
    });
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

  // The messages written so far go to their flush and on; then the groups handed over earlier
  // are waited for until at most `in_flight` are unfinished, their outcomes counted in order.
  util::Result<void> hand_over(const std::string& raw, std::uint32_t uidvalidity, const std::string& display,
                               std::size_t in_flight) {
    if (!group_.empty()) {
      // Only export_and_trash changes the server here: the group's moves to the Trash.
      if (req_.mode == ArchiveMode::ExportAndTrash) {
        changed.insert(raw);
        if (trash_) changed.insert(*trash_);
      }
      std::vector<WrittenCopy> copies;
      for (const auto& e : group_) copies.push_back(e.file.file);
      ExportGroup g{raw, uidvalidity, std::move(group_), {}, sync_.flush(std::move(copies))};
      g.folders.take(pending_);
      unfinished_.push_back({display, commit_.submit(std::move(g))});
      ++folder_groups_;
      group_.clear();
      group_bytes_ = 0;
    }
    while (unfinished_.size() > in_flight) {
      auto outcome = unfinished_.front().outcome.get();
      const std::string shown = std::move(unfinished_.front().display);
      unfinished_.pop_front();
      result.ok += outcome.ok;
      result.in_trash += outcome.in_trash;
      left_ += outcome.left;
      for (const auto& note : outcome.notes) result.errors.push_back(shown + ": " + note);
      for (const auto& [m, line] : outcome.lines)
        result.errors.push_back(shown + " · " + m->subject.value_or("") + ": " + line);
      if (outcome.server_fault) server_fault_ = outcome.server_fault;
      for (const auto& [m, e] : outcome.failed) failed(shown, *m, e);
      if (outcome.fatal) {
        commit_.stop();
        return util::fail(*outcome.fatal);
      }
    }
    return {};
  }

  // A root under the namespace does not begin with "Arquivo Molvara": it is kept so that later
  // plans and runs leave it out as they leave out the top-level one.
  util::Result<void> keep_root() {
    const auto& root = folders_.root_under_namespace();
    if (!root || root_kept_) return {};
    auto index = db_.lock();
    auto kept = db::set_setting(*index, archive_root_key(account_.id), *root);
    root_kept_ = kept.has_value();
    return kept;
  }

  struct Unfinished {
    std::string display;  // of its folder
    std::future<GroupOutcome> outcome;
  };

  db::Locked& db_;
  const ArchiveRequest& req_;
  const db::Account& account_;
  SharedConn& conn_;  // which commit_ uses too when there is no side session
  std::atomic<bool>& cancel_;
  EventSink& events_;
  std::uint64_t total_;
  std::uint64_t done_ = 0;
  std::optional<std::string> trash_;
  const accounts::AccountSignIn& sign_in_;  // for a look on a new session after a lost deletion
  ArchiveFolders folders_;
  bool root_kept_ = false;
  std::vector<ExportedEntry> group_;  // being written
  std::size_t folder_groups_ = 0;     // handed over in this folder
  std::int64_t group_bytes_ = 0;
  FolderFlush pending_;  // the folders of group_'s files
  std::deque<Unfinished> unfinished_;
  // Once the server expunged what was not asked: nothing more is fetched, moved or deleted.
  std::optional<std::string> server_fault_;
  std::uint64_t left_ = 0;  // messages not worked on for it
  util::WorkQueue<const std::string*, std::optional<std::string>> id_readers_{
      kIdReaders, [](const std::string*& raw) { return message_id_of(*raw); }};
  // Last, in this order: commit_ waits for sync_'s answers, and both end before the rest goes.
  BatchSync sync_;
  ExportCommit commit_;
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
  RunResult result;
  std::uint64_t total = 0;
  {
    auto index = db.lock();
    account = db::get_account(*index, req.account_id);
    if (!account) return util::fail(account.error());
    trash = db::folder_special(*index, req.account_id, "trash");
    if (!trash) return util::fail(trash.error());
    auto selected = archive_selection(*index, req.account_id, req.before, req.folders);
    if (!selected) return util::fail(selected.error());
    total = selected->size();
    for (auto& m : *selected) folders[m.folder].messages.push_back(std::move(m));
    for (auto& [name, f] : folders) {
      auto v = db::stored_uidvalidity(*index, req.account_id, name);
      if (!v) return util::fail(v.error());
      f.uidvalidity = *v;
    }
  }
  if (req.mode == ArchiveMode::ExportAndTrash && !*trash)
    return util::fail("pasta Lixo não encontrada nesta conta; leia a conta de novo");
  auto sign_in = accounts::account_sign_in(*account);
  if (!sign_in) return util::fail(sign_in.error());
  auto opened = sign_in->open();
  if (!opened) return util::fail(opened.error());
  SharedConn conn(std::move(*opened));
  // The moves to the Trash go on a session of their own, beside the fetches.
  std::optional<SideSession> side;
  if (req.mode == ArchiveMode::ExportAndTrash && !folders.empty()) {
    side.emplace(*sign_in);
    side->fall_back_to(conn);
  }
  std::set<std::string> changed;
  {
    Run run(db, req, *account, *trash, conn, side ? &*side : nullptr, *sign_in, cancel, events, total);
    for (const auto& [name, f] : folders) {
      auto go_on = run.folder(name, f);
      if (!go_on) return util::fail(go_on.error());
      if (!*go_on) break;
    }
    run.count_left();
    result = std::move(run.result);
    changed = std::move(run.changed);
  }
  if (side) side->logout();
  // Every move has ended: the side session's and the groups' threads are done.
  if (auto failed = conn.with([&](imap_src::ImapConn& c) {
        return reread_changed(db, *account, c, changed, Job::Archive, events);
      }))
    result.errors.push_back(*failed);
  conn.logout();
  const auto mode = static_cast<std::size_t>(req.mode);
  auto logged = db.with([&](db::Connection& c) {
    return db::log_op(c, account->id, db::action::kByArchiveMode[mode], result.failed == 0, 0,
                      archive_log_detail(account->label, req.before, result));
  });
  if (!logged) return util::fail(logged.error());
  emit_progress(events, progress(Job::Archive, kLastStage, total, total, "Concluído"));
  return result;
}

}  // namespace jobs
