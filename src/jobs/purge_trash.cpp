/*
 * Deletes recorded messages from the server Trash for good, account by account. purge_trash groups
 * the pending records and hands each group to purge_account, which reads the Trash, lets
 * PurgeMatcher judge the records against that listing and the local backups, and deletes the UIDs
 * the matcher claimed. The order inside an account matters: judge first, delete second, mark as
 * purged last, so that a failure on the way does not leave a record marked purged while its
 * message remains. The index mutex is held for short reads and writes and is free during the
 * network work.
 */
#include "jobs/purge_trash.hpp"

#include <fmt/format.h>

#include <map>
#include <vector>

#include "db/accounts.hpp"
#include "db/messages.hpp"
#include "db/ops_log.hpp"
#include "db/trash.hpp"
#include "jobs/backup_check.hpp"
#include "jobs/connect_account.hpp"
#include "jobs/human_size.hpp"
#include "jobs/progress.hpp"
#include "jobs/purge_match.hpp"
#include "jobs/trash_map.hpp"
#include "jobs/write_verified.hpp"

namespace jobs {
namespace {

constexpr const char* kNoUidplus = "o servidor não suporta UIDPLUS: não é possível apagar só estas mensagens";

// The plain auto return type makes f's result leave by value, built before the lock is released.
template <class F>
auto locked(db::Locked& db, F&& f) {
  std::lock_guard lock(db.mutex);
  return f(db.conn);
}

// One short hold of the index for the records of one account that end in `state`.
util::Result<void> set_states(db::Locked& db, const std::vector<std::int64_t>& ids, const char* state) {
  return locked(db, [&](db::Connection& c) { return db::set_trash_states(c, ids, state); });
}

// STORE \Deleted and UID EXPUNGE of exactly these UIDs, chunk by chunk: other messages the
// Trash holds, \Deleted or not, stay.
util::Result<void> delete_uids(imap_src::ImapConn& conn, const std::vector<std::uint32_t>& uids) {
  // With a chunk size of 100, say, 250 UIDs go out as 100, 100 and 50; std::min keeps the last
  // slice inside the vector, and an empty list sends nothing.
  for (std::size_t at = 0; at < uids.size(); at += kDeleteChunk) {
    const std::vector<std::uint32_t> chunk(
        uids.begin() + static_cast<std::ptrdiff_t>(at),
        uids.begin() + static_cast<std::ptrdiff_t>(std::min(uids.size(), at + kDeleteChunk)));
    const std::string set = imap_src::uid_set(chunk);
    // UID EXPUNGE removes a message only when it is in the set and flagged \Deleted, so the flag
    // has to go first. An error returns with the earlier chunks already deleted.
    if (auto r = conn.session.uid_store(set, "+FLAGS.SILENT (\\Deleted)"); !r) return util::fail(r.error());
    if (auto r = conn.session.uid_expunge(set); !r) return util::fail(r.error());
  }
  return {};
}

// One account: its records checked against its Trash, the copied messages deleted, one log row.
util::Result<void> purge_account(db::Locked& db, const std::string& account_id,
                                 const std::vector<db::TrashRecord>& records, EventSink& events,
                                 RunResult& result) {
  util::Result<db::Account> account;
  util::Result<std::optional<std::string>> trash;
  {
    std::lock_guard lock(db.mutex);
    account = db::get_account(db.conn, account_id);
    if (account) trash = db::folder_special(db.conn, account_id, "trash");
  }
  // The account is checked first because trash was looked up only if the account was found.
  if (!account) return util::fail(account.error());
  if (!trash) return util::fail(trash.error());
  if (!*trash) {
    // A missing Trash folder is one error line, not a failed run: the records keep their state and
    // the other accounts still get their turn.
    result.errors.push_back(fmt::format("{}: pasta Lixo não encontrada", account->label));
    return {};
  }
  emit_progress(events, progress("purge", "lixo", 0, records.size(), account->label + ": a ver o Lixo"));

  auto conn = connect_account(*account);
  if (!conn) return util::fail(conn.error());
  // UIDs hold only within one UIDVALIDITY, so the value from this SELECT goes along into
  // read_trash.
  auto uidvalidity = conn->select(**trash);
  if (!uidvalidity) return util::fail(uidvalidity.error());
  auto map = read_trash(*conn, *uidvalidity);
  if (!map) return util::fail(map.error());

  // The matcher gets its two tests as callbacks: one checks the local file, the other downloads a
  // message and compares hashes. The second captures conn by reference, so conn must outlive the
  // matcher. A failed download answers an error, not false, which would mean a different message.
  PurgeMatcher matcher(
      *map, [](const db::TrashRecord& r) { return backup_is_exact(r.backup_path, r.size, r.copy.sha256); },
      [&](std::uint32_t uid, const std::string& sha256) -> util::Result<bool> {
        auto raw = conn->fetch_raw(uid);
        if (!raw) return util::fail(raw.error());
        return sha256_hex(raw->raw) == sha256;
      });
  std::vector<std::int64_t> matched, gone;
  std::size_t undecided = 0;
  // This loop deletes nothing, so an error on one record ends the account with its Trash
  // untouched.
  for (const auto& r : records) {
    auto d = matcher.decide(r);
    if (!d) return util::fail(d.error());
    const std::string subject = r.subject.value_or("");
    switch (d->verdict) {
      case Verdict::Gone:
        gone.push_back(r.id);
        break;
      case Verdict::Unread:
        ++undecided;
        break;
      case Verdict::CopyBad:
        // This verdict and the next two put the record in neither list, so its stored state does
        // not change.
        ++result.failed;
        result.errors.push_back(fmt::format("{}: cópia em falta em {}; não apaguei", subject, r.backup_path));
        break;
      case Verdict::SizeOff:
        ++result.failed;
        result.errors.push_back(fmt::format("{}: tamanho no Lixo não bate certo; não apaguei", subject));
        break;
      case Verdict::NotTheCopy:
        ++result.failed;
        result.errors.push_back(fmt::format("{}: a mensagem no Lixo não é a copiada; não apaguei", subject));
        break;
      case Verdict::Delete:
      case Verdict::Shared:
        // Two records on one 5 MB message add 2 to ok, but one UID to doomed and 5 MB to freed.
        ++result.ok;
        matched.push_back(r.id);
        break;
    }
  }
  // Written before the UIDPLUS test: these records need no deletion, so they are settled even when
  // that test refuses the others.
  if (auto s = set_states(db, gone, "gone"); !s) return s;
  if (undecided)
    result.errors.push_back(
        fmt::format("{}: {} cabeçalhos do Lixo não foram lidos; {} registos ficam pendentes", account->label,
                    map->unreadable, undecided));

  std::vector<std::uint32_t> doomed;
  std::int64_t freed = 0;
  for (const auto& [uid, size] : matcher.claimed()) {
    doomed.push_back(uid);
    freed += size;  // each deleted message once, however many records it had
  }
  // A plain EXPUNGE would remove all messages flagged \Deleted in the Trash, also those not chosen
  // here, so without UIDPLUS nothing is deleted.
  if (!doomed.empty() && !conn->uidplus) return util::fail(kNoUidplus);
  if (auto d = delete_uids(*conn, doomed); !d) return d;
  if (auto s = set_states(db, matched, "purged"); !s) return s;
  std::move(*conn).logout();
  result.freed += freed;

  const std::string detail = fmt::format("{} · {} e-mails apagados de vez do Lixo · {}", account->label,
                                         doomed.size(), human_size(freed));
  return locked(db, [&](db::Connection& c) {
    return db::log_op(c, account->id, db::action::kPurgeTrash, true, freed, detail);
  });
}

}  // namespace

util::Result<RunResult> purge_trash(db::Locked& db, const std::optional<std::string>& account_id,
                                    std::atomic<bool>& cancel, EventSink& events) {
  auto pending = locked(db, [&](db::Connection& c) { return db::pending_trash(c, account_id); });
  if (!pending) return util::fail(pending.error());
  std::map<std::string, std::vector<db::TrashRecord>> by_account;
  for (auto& r : *pending) by_account[r.account_id].push_back(std::move(r));
  RunResult result;
  for (const auto& [id, records] : by_account) {
    // The flag is read between accounts: one already under way is finished, and a cancelled run
    // answers what it has done so far as a success.
    if (cancel.load()) break;
    // One account's error ends the run and drops the shared result, though accounts already purged
    // stay purged.
    if (auto done = purge_account(db, id, records, events, result); !done) return util::fail(done.error());
  }
  emit_progress(events, progress("purge", kLastStage, 1, 1, "Concluído"));
  return result;
}

}  // namespace jobs
