#include "jobs/attachments/attachment_run.hpp"

#include <fmt/format.h>

#include <ctime>
#include <filesystem>
#include <iterator>
#include <optional>
#include <set>

#include "accounts/connect_account.hpp"
#include "db/accounts.hpp"
#include "db/folders.hpp"
#include "db/messages.hpp"
#include "db/ops_log.hpp"
#include "db/replace_markers.hpp"
#include "db/trash.hpp"
#include "jobs/attachments/attachment_plan.hpp"
#include "jobs/attachments/attachment_work.hpp"
#include "jobs/attachments/copy_checker.hpp"
#include "jobs/attachments/process_message.hpp"
#include "jobs/human_size.hpp"
#include "jobs/progress.hpp"
#include "jobs/scan/scan_account.hpp"
#include "jobs/write_verified.hpp"
#include "util/mutf7.hpp"
#include "util/private_dirs.hpp"
#include "util/safe_filename.hpp"

namespace jobs {
namespace {

namespace fs = std::filesystem;

std::string today() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char buf[16];
  std::strftime(buf, sizeof buf, "%Y-%m-%d", &local);
  return buf;
}

// Creates the folders and flushes them to the disk: the copies put in them count on their entries.
util::Result<void> durable_folders(const fs::path& path) {
  auto made = util::create_private_dirs(path);
  if (!made) return util::fail(made.error());
  FolderFlush flush;
  flush.add_created(*made);
  return flush.flush();
}

std::string size_text(const Outcome& o) {
  if (o.in_trash > 0) return human_size(o.in_trash) + " no Lixo";
  return human_size(o.freed);
}

// The run's state while it goes through the work list.
struct Run {
  db::Locked& db;
  AttachmentAction action;
  std::optional<fs::path> destination;
  const std::string& backup_dir;
  std::atomic<bool>& cancel;
  EventSink& events;
  std::uint64_t total = 0;
  std::uint64_t counter = 0;
  RunResult result{};
  CopyChecker checker{};
  std::set<std::string> changed{};  // of the account being worked on, by raw name
  // Once the account's server has expunged what was not asked, the rest of its messages are
  // neither fetched nor changed: each would be read and backed up only to be refused.
  std::optional<std::string> server_fault{};
  std::uint64_t left = 0;  // of the account, not worked on for that fault

  void finish() { emit_progress(events, progress(Job::Attachments, kLastStage, total, total, "Concluído")); }

  util::Result<void> log(const std::string& account_id, bool ok, std::int64_t freed,
                         const std::string& detail) {
    return db.with(
        [&](db::Connection& c) { return db::log_op(c, account_id, log_code(action), ok, freed, detail); });
  }

  MarkerStore markers_for(const db::MessageKey& key) {
    return MarkerStore{
        .earlier =
            [this, key] {
              auto index = db.lock();
              return db::replace_marker(*index, key);
            },
        .keep =
            [this, key](const std::string& m) {
              auto index = db.lock();
              return db::keep_replace_marker(*index, key, m);
            },
        .forget =
            [this, key] {
              auto index = db.lock();
              return db::forget_replace_marker(*index, key);
            },
    };
  }

  // The index updates and the log row of a handled message, under one lock.
  util::Result<void> record(const db::Account& account, const std::string& folder,
                            const std::optional<std::string>& trash, std::uint32_t uid,
                            const MessageWork& chosen, const Outcome& o, bool left_folder, bool ok,
                            const std::string& detail) {
    auto index = db.lock();
    if (o.trashed) {
      db::TrashCopy copy;
      copy.sha256 = o.backup_sha256;
      if (o.trash_uid) {
        copy.trash_uid = o.trash_uid->uid;
        copy.trash_uidvalidity = o.trash_uid->uidvalidity;
        copy.trash_folder = trash;
      }
      if (auto r = db::record_trashed(*index, account.id, o.trashed->first, o.in_trash, o.trashed->second,
                                      chosen.front().subject, copy);
          !r)
        return r;
    }
    if (action != AttachmentAction::save && left_folder)
      if (auto r = db::forget_messages(*index, account.id, folder, {uid}); !r) return r;
    return db::log_op(*index, account.id, log_code(action), ok, ok ? o.freed : 0, detail);
  }

  void count_failed(const std::string& text) {
    ++result.failed;
    result.errors.push_back(text);
  }

  // One message of a batch, from its preparation to its record.
  struct Entry {
    std::uint32_t uid = 0;
    const MessageWork* chosen = nullptr;
    std::string title;
    MarkerStore markers;
    std::optional<PreparedMessage> prepared;
  };

  struct FolderContext {
    imap_src::ImapConn& conn;
    const db::Account& account;
    const fs::path& backup;
    const std::optional<std::string>& trash;
    const std::string& folder;
    const std::string& display;
    std::uint32_t uidvalidity;
    const std::map<std::uint32_t, std::uint32_t>& sizes;  // RFC822.SIZE by UID, as indexed
    const accounts::AccountSignIn& sign_in;
  };

  MessageTask task(const FolderContext& f, Entry& e) {
    return MessageTask{.conn = f.conn,
                       .action = action,
                       .destination = destination,
                       .account_backup = f.backup,
                       .folder = f.folder,
                       .folder_display = f.display,
                       .message = {f.uidvalidity, e.uid},
                       .size = f.sizes.contains(e.uid) ? std::optional(f.sizes.at(e.uid)) : std::nullopt,
                       .attachments = *e.chosen,
                       .trash = f.trash,
                       .markers = &e.markers,
                       .sign_in = &f.sign_in};
  }

  util::Result<void> failed(const FolderContext& f, const Entry& e, const util::Error& error) {
    const std::string text = e.title + ": " + error.text();
    count_failed(text);
    return log(f.account.id, false, 0, text);
  }

  util::Result<void> done(const FolderContext& f, const Entry& e, const Outcome& o) {
    // Not moved as asked, its copy in the Trash recorded for the purge all the same; its index row
    // stays while it is (or may be) still in its folder, for the next scan to tell.
    if (const auto& fate = o.trash_fate) {
      const std::string text = e.title + ": " + *fate->text;
      if (fate->count == MoveFate::Count::Failed) {
        count_failed(text);
      } else {
        result.errors.push_back(text);
        result.in_trash += o.in_trash;
      }
      return record(f.account, f.folder, f.trash, e.uid, *e.chosen, o, fate->left_folder, false, text);
    }
    ++result.ok;
    result.freed += o.freed;
    result.in_trash += o.in_trash;
    for (const auto& p : o.saved) result.saved_files.push_back(p.string());
    if (o.note) result.errors.push_back(e.title + ": " + *o.note);
    std::string names;
    for (const auto& a : *e.chosen) names += (names.empty() ? "" : ", ") + a.filename;
    return record(f.account, f.folder, f.trash, e.uid, *e.chosen, o, true, true,
                  fmt::format("{} · {} · {}", e.title, names, size_text(o)));
  }

  struct Batch {
    std::vector<Entry> entries;
    FolderFlush pending;
    bool cancelled = false;
  };

  // The next messages of the folder, up to a batch, made ready: fetched, their copies written and
  // queued for their checks. Nothing on the server changes here.
  util::Result<Batch> prepare_batch(const FolderContext& f, FolderWork::const_iterator& it,
                                    FolderWork::const_iterator end) {
    constexpr std::size_t kBatch = 16, kBatchBytes = 64u << 20;  // bytes held by the prepared messages
    Batch batch;
    std::size_t held = 0;
    for (; it != end && batch.entries.size() < kBatch && held < kBatchBytes; ++it) {
      if (cancel.load()) {
        batch.cancelled = true;
        break;
      }
      const auto& [uid, chosen] = *it;
      const std::string subject = chosen.front().subject.value_or("");
      emit_progress(events, progress(Job::Attachments, "mensagem", ++counter, total, subject));
      Entry e{.uid = uid,
              .chosen = &chosen,
              .title = fmt::format("{} · {} · {}", f.account.label, f.display, subject),
              .markers = markers_for({f.account.id, f.folder, f.uidvalidity, uid}),
              .prepared = std::nullopt};
      auto prepared = prepare_message(task(f, e), batch.pending, &checker);
      if (!prepared) {
        if (auto r = failed(f, e, prepared.error()); !r) return util::fail(r.error());
        continue;
      }
      held += prepared->raw.raw.size() + prepared->new_version.size();
      e.prepared = std::move(*prepared);
      batch.entries.push_back(std::move(e));
    }
    return batch;
  }

  // The batch's copies checked and its folders flushed, then its changes on the server, message by
  // message. A message whose copies did not pass, or a failed flush, leaves the server untouched.
  util::Result<void> commit_batch(const FolderContext& f, Batch& batch) {
    std::vector<util::Result<void>> checked;
    for (auto& e : batch.entries) checked.push_back(copies_checked(*e.prepared));
    auto flushed = batch.pending.flush();
    for (std::size_t i = 0; i < batch.entries.size(); ++i) {
      Entry& e = batch.entries[i];
      if (server_fault) {
        ++left;
        e.prepared.reset();
        continue;
      }
      if (checked[i] && flushed) note_change(f);
      util::Result<Outcome> outcome = !checked[i] ? util::fail(checked[i].error())
                                      : !flushed  ? util::fail(flushed.error())
                                                  : commit_message(task(f, e), std::move(*e.prepared));
      e.prepared.reset();
      auto r = outcome ? done(f, e, *outcome) : failed(f, e, outcome.error());
      if (!r) return r;
      if (f.conn.expunged_unasked()) server_fault = *f.conn.expunged_unasked();
    }
    return {};
  }

  // The folders a change on the server may touch, noted before it is sent (a failed one may have
  // changed them too): the message's own, and the Trash when the message goes there (on Gmail a
  // strip's old version does).
  void note_change(const FolderContext& f) {
    if (action == AttachmentAction::save) return;
    changed.insert(f.folder);
    if (f.trash && (action == AttachmentAction::trash_message || f.conn.is_gmail)) changed.insert(*f.trash);
  }

  // The messages of one folder, in batches, two at a time: while the changes of one batch go to
  // the server, the copies of the next are flushed and checked on the checker's thread. No change
  // comes before the checks and the flush of its own message's copies. false: the run was cancelled.
  util::Result<bool> folder(const FolderContext& f, const FolderWork& messages) {
    auto it = messages.begin();
    std::optional<Batch> previous;
    for (;;) {
      std::optional<Batch> next;
      if (it != messages.end() && !(previous && previous->cancelled) && !server_fault) {
        auto prepared = prepare_batch(f, it, messages.end());
        if (!prepared) return util::fail(prepared.error());
        next = std::move(*prepared);
      }
      if (previous) {
        if (auto r = commit_batch(f, *previous); !r) return util::fail(r.error());
        if (previous->cancelled) {
          result.errors.push_back(kCancelled);
          return false;
        }
      }
      if (!next) {
        if (server_fault) left += static_cast<std::uint64_t>(std::distance(it, messages.end()));
        return true;
      }
      previous = std::move(next);
    }
  }

  // false: cancelled.
  util::Result<bool> account(const std::string& account_id, const AccountWork& work) {
    auto account = db.with([&](db::Connection& c) { return db::get_account(c, account_id); });
    if (!account) return util::fail(account.error());
    auto sign_in = accounts::account_sign_in(*account);
    auto conn = sign_in ? sign_in->open() : util::Result<imap_src::ImapConn>(util::fail(sign_in.error()));
    if (!conn) {
      result.failed += message_count(work);
      result.errors.push_back(account->label + ": " + conn.error().text());
      return true;
    }
    const fs::path backup = fs::path(backup_dir) / util::safe_filename(account->label) / today();
    if (auto made = durable_folders(backup); !made) return util::fail(made.error());
    auto trash = db.with([&](db::Connection& c) { return db::folder_special(c, account->id, "trash"); });
    if (!trash) return util::fail(trash.error());

    for (const auto& [folder, messages] : work) {
      if (server_fault) {
        left += messages.size();
        continue;
      }
      const std::string display = util::decode_mutf7(folder);
      util::Result<std::optional<std::uint32_t>> stored;
      util::Result<std::map<std::uint32_t, std::uint32_t>> sizes;
      {
        auto index = db.lock();
        stored = db::stored_uidvalidity(*index, account->id, folder);
        sizes = db::indexed_sizes(*index, account->id, folder);
      }
      if (!stored) return util::fail(stored.error());
      if (!sizes) return util::fail(sizes.error());
      // UIDs name the indexed messages only under the UIDVALIDITY they were read with.
      auto selected = conn->select_known(folder, *stored);
      if (!selected) {
        result.failed += messages.size();
        result.errors.push_back(display + ": " + selected.error().message());
        continue;
      }
      auto went_on = this->folder(
          {*conn, *account, backup, *trash, folder, display, *selected, *sizes, *sign_in}, messages);
      if (!went_on) return util::fail(went_on.error());
      if (!*went_on) return finish_account(*account, *conn, false);
    }
    return finish_account(*account, *conn, true);
  }

  // The account's changed folders and its quota read again, then its session ended.
  bool finish_account(const db::Account& account, imap_src::ImapConn& conn, bool went_on) {
    if (server_fault) {
      result.failed += left;
      result.errors.push_back(account.label + ": " + *server_fault);
    }
    server_fault.reset();
    left = 0;
    if (auto failed = reread_changed(db, account, conn, changed, Job::Attachments, events))
      result.errors.push_back(*failed);
    changed.clear();
    std::move(conn).logout();
    return went_on;
  }
};

}  // namespace

util::Result<RunResult> run_attachments(db::Locked& db, const std::vector<std::int64_t>& ids,
                                        AttachmentAction action,
                                        const std::optional<std::string>& destination,
                                        const std::string& backup_dir, std::atomic<bool>& cancel,
                                        EventSink& events) {
  // Fetching every message to write nothing would count as done what was not.
  if (action == AttachmentAction::save && !destination) return util::fail(kChooseDestination);
  auto items = db.with([&](db::Connection& c) { return db::attachments_by_ids(c, unique_ids(ids)); });
  if (!items) return util::fail(items.error());
  if (destination)
    if (auto made = durable_folders(*destination); !made) return util::fail(made.error());

  Run run{.db = db,
          .action = action,
          .destination = destination ? std::optional<fs::path>(*destination) : std::nullopt,
          .backup_dir = backup_dir,
          .cancel = cancel,
          .events = events};
  const WorkList work = work_list(*items);
  run.total = message_count(work);
  for (const auto& [account_id, account_work] : work) {
    auto went_on = run.account(account_id, account_work);
    if (!went_on) return util::fail(went_on.error());
    if (!*went_on) break;
  }
  run.finish();
  return std::move(run.result);
}

}  // namespace jobs
