/*
 * Adds, tests and removes mail accounts, keeping the index, the keyring and the IMAP server in
 * agreement. An account is added only after a real sign-in succeeds; its secret then goes to the
 * keyring before its row goes to the index, and the secret is deleted again if the row can't be
 * stored. Removal runs the other way, index first and secret last. Network work is done without
 * the index lock, which is taken just around the reads and writes of the index.
 */
#include "accounts/account_ops.hpp"

#include <fmt/format.h>

#include <ctime>

#include "accounts/connect_account.hpp"
#include "db/account_removal.hpp"
#include "db/accounts.hpp"
#include "db/ops_log.hpp"
#include "db/transaction.hpp"
#include "imap_src/imap_conn.hpp"
#include "keyring/secrets.hpp"
#include "util/json_read.hpp"
#include "util/utf8.hpp"
#include "util/uuid.hpp"

namespace accounts {

// No field is checked on its own here: the reader is asked for all five, and finish decides
// whether the caller gets the filled record or an error.
util::Result<NewAccount> read_new_account(const util::Json& value) {
  util::RecordReader r(value, "struct NewAccount");
  NewAccount a;
  a.label = r.text("label");
  a.host = r.text("host");
  a.port = r.nested<std::uint16_t>("port", [](const util::Json& v) -> util::Result<std::uint16_t> {
    // A non-negative number may be held as signed or unsigned, so both are taken. 993 passes,
    // 70000 reaches the range error below, -1 the next branch, and 993.5 or "993" the type error.
    if (v.is_number_unsigned() || (v.is_number_integer() && v.get<std::int64_t>() >= 0)) {
      auto n = v.get<std::uint64_t>();
      if (n <= 65535) return static_cast<std::uint16_t>(n);
      return util::fail("invalid value: integer `" + v.dump() + "`, expected u16");
    }
    if (v.is_number_integer()) return util::fail("invalid value: integer `" + v.dump() + "`, expected u16");
    return util::fail(util::invalid_type(v, "u16"));
  });
  a.username = r.text("username");
  a.password = r.text("password");
  return r.finish(a);
}

// Expects the secret to be in the keyring under account.id already. Each failing step leaves
// through undo, so a caller has nothing to clean up after an error.
util::Result<void> store_new_account(db::Locked& db, const db::Account& account, const std::string& detail) {
  auto undo = [&](util::Error e) {
    keyring::delete_secret(account.id);
    return util::fail(std::move(e));
  };
  // Held until the return, so the account row and its log row are written under one lock.
  auto index = db.lock();
  auto tx = db::Transaction::begin(*index);
  if (!tx) return undo(tx.error());
  if (auto r = db::insert_account(*index, account); !r) return undo(r.error());
  if (auto r = db::log_op(*index, account.id, db::action::kAccountAdded, true, 0, detail); !r)
    return undo(r.error());
  if (auto r = tx->commit(); !r) return undo(r.error());
  return {};
}

util::Result<db::Account> add_account(db::Locked& db, const NewAccount& input) {
  // Host and username are trimmed before the sign-in, so what is stored is exactly what was tried.
  // The password is used and saved as typed, since spaces may belong to it.
  const std::string host(util::trim_white(input.host));
  const std::string username(util::trim_white(input.username));
  auto conn =
      imap_src::connect_with(host, input.port, username, imap_src::ImapAuth::Password{input.password});
  if (!conn) return util::fail(conn.error());
  // Read before the logout, which consumes the connection.
  const bool gmail = conn->is_gmail;
  std::move(*conn).logout();

  db::Account a;
  a.id = util::new_uuid();
  a.label = std::string(util::trim_white(input.label));
  // A label of blanks only is empty after the trim and falls back to the username.
  if (a.label.empty()) a.label = username;
  a.kind = db::kAccountKinds.word(gmail ? db::AccountKind::Gmail : db::AccountKind::Imap);
  a.host = host;
  a.port = input.port;
  a.username = username;
  a.created_at = static_cast<std::int64_t>(std::time(nullptr));
  // The keyring comes first: should it fail, no row exists yet that would name a missing secret.
  if (auto saved = keyring::save_secret(a.id, input.password); !saved) return util::fail(saved.error());
  if (auto stored = store_new_account(db, a, a.label + " (" + a.username + ")"); !stored)
    return util::fail(stored.error());
  return a;
}

// Sizes are in decimal gigabytes: 2345678901 bytes used of 17179869184 gives "2.3 de 17 GB".
// Without a quota the text says so instead of showing zeros.
std::string test_report(std::size_t folders, std::optional<std::pair<std::uint64_t, std::uint64_t>> quota,
                        bool uidplus, bool move) {
  std::string quota_text = "não informada";
  if (quota)
    quota_text = fmt::format("{:.1f} de {:.0f} GB", static_cast<double>(quota->first) / 1e9,
                             static_cast<double>(quota->second) / 1e9);
  return fmt::format("{} pastas · cota {} · UIDPLUS {} · MOVE {}", folders, quota_text,
                     uidplus ? "sim" : "não", move ? "sim" : "não");
}

util::Result<std::string> test_account(db::Locked& db, const std::string& id) {
  // The lock lasts for this lookup only; the sign-in that follows can be slow.
  auto account = db.with([&](db::Connection& c) { return db::get_account(c, id); });
  if (!account) return util::fail(account.error());
  auto conn = connect_account(*account);
  if (!conn) return util::fail(conn.error());
  auto folders = conn->folders();
  if (!folders) return util::fail(folders.error());
  std::optional<std::pair<std::uint64_t, std::uint64_t>> quota;
  // A server that gives no quota doesn't fail the test: nothing is stored and the report says it
  // is unknown. A quota that can't be stored does fail it.
  if (auto q = conn->quota()) {
    quota = std::pair{q->used, q->limit};
    auto index = db.lock();
    auto stored =
        db::set_quota(*index, id, static_cast<std::int64_t>(q->used), static_cast<std::int64_t>(q->limit));
    if (!stored) return util::fail(stored.error());
  }
  std::string report = test_report(folders->size(), quota, conn->uidplus, conn->has_move);
  std::move(*conn).logout();
  return report;
}

util::Result<void> remove_account(db::Locked& db, const std::string& id) {
  // Read before anything is deleted, because the log row written at the end still needs the label.
  auto account = db.with([&](db::Connection& c) { return db::get_account(c, id); });
  if (!account) return util::fail(account.error());
  // An account of a million messages takes many seconds to forget: its messages go step by step,
  // the lock held for each step only; then the row (with what the cascades remove) and its log row
  // go together, so that a failed log row leaves the account (and its secret) as they were.
  auto removed = db::forget_account(db, id, [&](db::Connection& conn) -> util::Result<void> {
    auto tx = db::Transaction::begin(conn);
    if (!tx) return util::fail(tx.error());
    auto deleted = db::delete_account(conn, id);
    if (!deleted) return util::fail(deleted.error());
    if (!*deleted) return util::fail("conta não encontrada", util::ErrorCode::NotFound);  // removed meanwhile
    // Logged without an account id, as the row it would point to is deleted in this same
    // transaction.
    if (auto r = db::log_op(conn, std::nullopt, db::action::kAccountRemoved, true, 0,
                            account->label + " (só do Molvara; o servidor não muda)");
        !r)
      return r;
    return tx->commit();
  });
  if (!removed) return removed;
  // Last on purpose: any earlier failure returns with the secret in place, so the account that
  // remains can still sign in. The outcome of this call doesn't change the result.
  keyring::delete_secret(id);
  return {};
}

}  // namespace accounts
