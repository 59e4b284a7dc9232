#include "jobs/purge/purge_trash.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <vector>

#include "accounts/connect_account.hpp"
#include "db/accounts.hpp"
#include "db/messages.hpp"
#include "db/ops_log.hpp"
#include "db/trash.hpp"
#include "jobs/human_size.hpp"
#include "jobs/look_again.hpp"
#include "jobs/progress.hpp"
#include "jobs/purge/backup_check.hpp"
#include "jobs/purge/purge_delete.hpp"
#include "jobs/purge/purge_match.hpp"
#include "jobs/purge/trash_map.hpp"
#include "jobs/scan/scan_account.hpp"
#include "jobs/shared_conn.hpp"
#include "jobs/side_session.hpp"
#include "jobs/write_verified.hpp"

namespace jobs {
namespace {

// One short hold of the index for the records of one account that end in `state`.
util::Result<void> set_states(db::Locked& db, const std::vector<std::int64_t>& ids, const char* state) {
  return db.with([&](db::Connection& c) { return db::set_trash_states(c, ids, state); });
}

constexpr const char* kTakenFromTrash =
    "a mensagem já não estava no Lixo (outro programa tirou-a de lá antes); não a apaguei nem a contei";

// Of `uids` (marked in the Trash when a UID EXPUNGE's answer was lost), those no longer there:
// looked for on the job's session, or on a new one when that one is lost too. Unread: none.
std::optional<std::vector<std::uint32_t>> gone_of(SharedConn& conn, const accounts::AccountSignIn& sign_in,
                                                  const std::string& trash, std::uint32_t uidvalidity,
                                                  const std::vector<std::uint32_t>& uids) {
  if (auto gone = conn.with([&](imap_src::ImapConn& c) { return gone_from(c, uidvalidity, uids); }))
    return gone;
  return gone_on_new_session(sign_in, trash, uidvalidity, uids);
}

std::string not_the_copy(std::string_view subject) {
  return fmt::format("{}: a mensagem no Lixo não é a copiada; não apaguei", subject);
}

// The account's records decided against its Trash while the Trash is read, and each copied message
// handed to `deleter` as soon as its record is matched. A record whose recorded Trash UID proves
// to hold its copy is decided once the headers up to that UID are read; the others, matched by
// Message-ID, size and their whole bytes, once the whole Trash is.
class Decisions {
 public:
  Decisions(const std::vector<db::TrashRecord>& records, const std::string& trash, std::uint32_t uidvalidity,
            BackupChecks& copies, SharedConn& conn, TrashDeleter* deleter)
      : records_(records),
        deleter_(deleter),
        decided_(records.size()),
        matcher_(
            map_, [&copies](const db::TrashRecord& r) { return copies.check(r); },
            [&conn](std::uint32_t uid) -> util::Result<std::string> {
              auto raw = conn.with([uid](imap_src::ImapConn& c) { return c.fetch_raw(uid); });
              if (!raw) return util::fail(raw.error());
              return sha256_hex(raw->raw);
            }) {
    map_.folder = trash;
    map_.uidvalidity = uidvalidity;
    for (std::size_t i = 0; i < records.size(); ++i)
      if (matcher_.exact_uid_applies(records[i])) by_uid_.push_back(i);
    std::stable_sort(by_uid_.begin(), by_uid_.end(), [&](std::size_t a, std::size_t b) {
      return *records[a].copy.trash_uid < *records[b].copy.trash_uid;
    });
  }

  TrashMap& map() { return map_; }

  // Every header up to `uid` is read: the records whose recorded UID proves to hold their copy
  // are decided (no fetch); the others wait for the whole Trash.
  void read_up_to(std::uint32_t uid) {
    for (; next_ < by_uid_.size() && *records_[by_uid_[next_]].copy.trash_uid <= uid; ++next_) {
      const std::size_t i = by_uid_[next_];
      if (auto d = matcher_.decide_by_uid(records_[i])) take(i, *d);
    }
  }

  // The whole Trash is read: the rest decided, in record order.
  util::Result<void> finish() {
    read_up_to(std::numeric_limits<std::uint32_t>::max());
    for (std::size_t i = 0; i < records_.size(); ++i)
      if (!decided_[i])
        if (auto d = decide(i); !d) return d;
    return {};
  }

  const std::vector<std::optional<Decision>>& decided() const { return decided_; }
  const PurgeMatcher& matcher() const { return matcher_; }

 private:
  util::Result<void> decide(std::size_t i) {
    auto d = matcher_.decide(records_[i]);
    if (!d) return util::fail(d.error());
    take(i, *d);
    return {};
  }
  void take(std::size_t i, const Decision& d) {
    decided_[i] = d;
    if (d.verdict == Verdict::Delete && deleter_) deleter_->add(d.uid, matcher_.proven(d.uid));
  }

  const std::vector<db::TrashRecord>& records_;
  TrashDeleter* deleter_;
  TrashMap map_;
  std::vector<std::optional<Decision>> decided_;
  std::vector<std::size_t> by_uid_;  // records that name their Trash UID, by that UID
  std::size_t next_ = 0;
  PurgeMatcher matcher_;
};

// One account: its records checked against its Trash, the copied messages deleted, one log row.
// The backups are read, the Trash's headers fetched and the matched messages deleted (on a second
// session) at the same time; a message is deleted only once its record is matched, its backup
// read back exactly. `label` is the account's once it is read; what the account did is in `result`
// whatever the outcome.
util::Result<void> purge_account(db::Locked& db, const std::string& account_id,
                                 const std::vector<db::TrashRecord>& records, EventSink& events,
                                 RunResult& result, std::string& label) {
  util::Result<db::Account> account;
  util::Result<std::optional<std::string>> trash;
  {
    auto index = db.lock();
    account = db::get_account(*index, account_id);
    if (account) trash = db::folder_special(*index, account_id, "trash");
  }
  if (!account) return util::fail(account.error());
  label = account->label;
  if (!trash) return util::fail(trash.error());
  if (!*trash) {
    result.errors.push_back(fmt::format("{}: pasta Lixo não encontrada", account->label));
    return {};
  }
  emit_progress(events, progress(Job::Purge, "lixo", 0, records.size(), account->label + ": a ver o Lixo"));

  BackupChecks copies(records);
  auto sign_in = accounts::account_sign_in(*account);
  if (!sign_in) return util::fail(sign_in.error());
  auto opened = sign_in->open();
  if (!opened) return util::fail(opened.error());
  SharedConn conn(std::move(*opened));
  // The side session signs in and selects the Trash while this one does; it is begun once this one
  // is signed in, so that a server allowing one session gives it to the job.
  SideSession side(*sign_in);
  side.fall_back_to(conn);
  std::optional<TrashDeleter> deleter;
  deleter.emplace(side, **trash);
  auto uidvalidity = conn.with([&](imap_src::ImapConn& c) { return c.select(**trash); });
  if (!uidvalidity) return util::fail(uidvalidity.error());
  deleter->expect(*uidvalidity);
  Decisions decisions(records, **trash, *uidvalidity, copies, conn, &*deleter);
  auto read = read_trash(conn, decisions.map(), [&](std::uint32_t uid) { decisions.read_up_to(uid); });
  if (read) read = decisions.finish();
  if (!read) {
    // Whole chunks go while the Trash is read: one deleted before the reading failed is gone for
    // good, and its records are purged (not left pending, to be taken later for another's doing).
    deleter->stop();
    const std::set<std::uint32_t>& went = deleter->went();
    if (went.empty()) return read;
    std::vector<std::int64_t> purged;
    for (std::size_t i = 0; i < records.size(); ++i)
      if (const auto& d = decisions.decided()[i];
          d && (d->verdict == Verdict::Delete || d->verdict == Verdict::Shared) && went.contains(d->uid))
        purged.push_back(records[i].id);
    if (auto s = set_states(db, purged, "purged"); !s) return s;
    result.ok += purged.size();
    for (const auto& [uid, size] : decisions.matcher().claimed())
      if (went.contains(uid)) result.freed += size;
    const std::vector<std::uint32_t> uids(went.begin(), went.end());
    (void)db.with([&](db::Connection& c) { return db::forget_messages(c, account_id, **trash, uids); });
    return read;
  }

  std::vector<std::int64_t> gone;
  std::vector<std::pair<std::size_t, std::uint32_t>> matched;  // record, the UID it deletes
  std::size_t undecided = 0;
  for (std::size_t i = 0; i < records.size(); ++i) {
    const auto& r = records[i];
    const std::string subject = r.subject.value_or("");
    switch (decisions.decided()[i]->verdict) {
      case Verdict::Gone:
        gone.push_back(r.id);
        break;
      case Verdict::Unread:
        ++undecided;
        break;
      case Verdict::CopyBad:
        ++result.failed;
        result.errors.push_back(fmt::format("{}: cópia em falta em {}; não apaguei", subject, r.backup_path));
        break;
      case Verdict::SizeOff:
        ++result.failed;
        result.errors.push_back(fmt::format("{}: tamanho no Lixo não bate certo; não apaguei", subject));
        break;
      case Verdict::NotTheCopy:
        ++result.failed;
        result.errors.push_back(not_the_copy(subject));
        break;
      case Verdict::Delete:
      case Verdict::Shared:
        matched.emplace_back(i, decisions.decided()[i]->uid);
        break;
    }
  }
  if (auto s = set_states(db, gone, "gone"); !s) return s;
  if (undecided)
    result.errors.push_back(
        fmt::format("{}: {} cabeçalhos do Lixo não foram lidos; {} registos ficam pendentes", account->label,
                    decisions.map().unreadable, undecided));

  // Purged is what the server said it expunged; a message asked that did not go (another program
  // took it first, say), or whose UID no longer held it when the deleting session looked again
  // just before its mark, is neither counted nor marked, and its record is checked again next time.
  // Meanwhile the index forgets what the server said went, so that the re-read after finds that
  // work done; the last chunk, and what fails to be forgotten, the re-read forgets (a Trash the
  // server emptied, in one statement).
  const auto finished = deleter->finish([&](const std::vector<std::uint32_t>& uids) {
    (void)db.with([&](db::Connection& c) { return db::forget_messages(c, account_id, **trash, uids); });
  });
  std::set<std::uint32_t> went = deleter->went();
  const std::set<std::uint32_t> not_held = deleter->not_held(), elsewhere = deleter->elsewhere();
  const std::set<std::uint32_t> unsure = deleter->unsure(), seen_gone = deleter->seen_gone();
  deleter.reset();
  // A UID EXPUNGE whose answer was lost may have been carried out: what stood marked then and is
  // gone now went by it.
  if (!unsure.empty()) {
    const std::vector<std::uint32_t> asked(unsure.begin(), unsure.end());
    if (auto gone = gone_of(conn, *sign_in, **trash, *uidvalidity, asked))
      went.insert(gone->begin(), gone->end());
    else
      // Their records stay pending, neither freed nor forgotten: the next purge asks again.
      result.errors.push_back(fmt::format(
          "{}: {} mensagens do Lixo ficam por confirmar: a ligação caiu ao apagá-las e não foi possível ver "
          "de novo se foram apagadas; a próxima limpeza do Lixo vê de novo",
          account->label, asked.size()));
    std::vector<std::uint32_t> now(went.begin(), went.end());
    (void)db.with([&](db::Connection& c) { return db::forget_messages(c, account_id, **trash, now); });
  }
  std::int64_t freed = 0;
  for (const auto& [uid, size] : decisions.matcher().claimed())
    if (went.contains(uid)) freed += size;  // each deleted message once, however many records it had
  std::vector<std::int64_t> purged, taken;
  for (const auto& [i, uid] : matched) {
    const std::string subject = records[i].subject.value_or("");
    if (went.contains(uid)) {
      purged.push_back(records[i].id);
    } else if (elsewhere.contains(uid)) {
      // Another client removed it from the Trash first: not this job's doing, and nothing to retry.
      taken.push_back(records[i].id);
      result.errors.push_back(subject + ": " + kTakenFromTrash);
    } else if (seen_gone.contains(uid)) {
      ++result.failed;
      result.errors.push_back(subject + ": " + imap_src::kSeenGone);
    } else if (not_held.contains(uid)) {
      ++result.failed;
      result.errors.push_back(not_the_copy(subject));
    } else if (finished) {
      ++result.failed;
      result.errors.push_back(subject + ": " + imap_src::kNotExpunged);
    }
  }
  if (auto s = set_states(db, purged, "purged"); !s) return s;
  if (auto s = set_states(db, taken, "gone"); !s) return s;
  result.ok += purged.size();
  if (!finished) {
    result.freed += freed;
    return finished;
  }
  side.logout();
  std::set<std::string> changed;
  if (!decisions.matcher().claimed().empty()) changed.insert(**trash);
  if (auto failed = conn.with([&](imap_src::ImapConn& c) {
        return reread_changed(db, *account, c, changed, Job::Purge, events);
      }))
    result.errors.push_back(*failed);
  conn.logout();
  result.freed += freed;

  const std::string detail = fmt::format("{} · {} e-mails apagados de vez do Lixo · {}", account->label,
                                         went.size(), human_size(freed));
  return db.with([&](db::Connection& c) {
    return db::log_op(c, account->id, db::action::kPurgeTrash, true, freed, detail);
  });
}

}  // namespace

util::Result<RunResult> purge_trash(db::Locked& db, const std::optional<std::string>& account_id,
                                    std::atomic<bool>& cancel, EventSink& events) {
  auto pending = db.with([&](db::Connection& c) { return db::pending_trash(c, account_id); });
  if (!pending) return util::fail(pending.error());
  std::map<std::string, std::vector<db::TrashRecord>> by_account;
  for (auto& r : *pending) by_account[r.account_id].push_back(std::move(r));
  RunResult result;
  // Each account on its own: one that fails or refuses is named, and the others go on.
  for (const auto& [id, records] : by_account) {
    if (cancel.load()) break;
    std::string label = id;
    if (auto done = purge_account(db, id, records, events, result, label); !done)
      result.errors.push_back(label + ": " + done.error().text());
  }
  emit_progress(events, progress(Job::Purge, kLastStage, 1, 1, "Concluído"));
  return result;
}

}  // namespace jobs
