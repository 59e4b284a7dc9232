#include "db/account_removal.hpp"

#include <algorithm>
#include <chrono>
#include <thread>

#include "db/kept_conversion.hpp"
#include "db/kept_totals.hpp"
#include "db/message_batch.hpp"
#include "db/order_indexes.hpp"
#include "db/search_texts.hpp"
#include "db/statement.hpp"
#include "db/transaction.hpp"

namespace db {

util::Result<std::int64_t> forget_account_messages(Connection& conn, const std::string& account_id,
                                                   std::int64_t limit) {
  // The same first messages in key order for both statements: the attachment rows go first.
  constexpr const char* kFirst =
      "(folder, uid) IN (SELECT folder, uid FROM messages WHERE account_id=?1 ORDER BY folder, uid LIMIT ?2)";
  auto tx = Transaction::begin(conn);
  if (!tx) return util::fail(tx.error());
  if (auto r = execute(conn, std::string("DELETE FROM attachments WHERE account_id=?1 AND ") + kFirst,
                       account_id, limit);
      !r)
    return util::fail(r.error());
  if (auto r = execute(conn, std::string("DELETE FROM messages WHERE account_id=?1 AND ") + kFirst,
                       account_id, limit);
      !r)
    return util::fail(r.error());
  const std::int64_t forgotten = sqlite3_changes64(conn.raw());
  if (auto r = fold_sender_changes(conn); !r) return util::fail(r.error());
  if (auto r = tx->commit(); !r) return util::fail(r.error());
  return forgotten;
}

namespace {

// Whether the account holds most of the index's attachments: then forgetting them entry by entry in
// the indexes of the list's orders costs more than building those again for the others' rows.
util::Result<bool> holds_most(Connection& conn, const std::string& account_id) {
  auto n = query<std::pair<std::int64_t, std::int64_t>>(
      conn,
      "SELECT COALESCE(SUM(CASE WHEN account_id=?1 THEN attachments END),0), COALESCE(SUM(attachments),0) "
      "FROM attachment_totals",
      [](RowReader& r) {
        auto mine = r.i64(0);
        return std::pair(mine, r.i64(1));
      },
      account_id);
  if (!n) return util::fail(n.error());
  return 2 * n->at(0).first > n->at(0).second;
}

}  // namespace

namespace {

using Clock = std::chrono::steady_clock;

// Between two steps: the journal's checkpoint may catch up, and the window's commands get the lock
// (a mutex is not fair: taken again at once, it would keep them waiting).
void between_steps(Locked& db) {
  db.let_checkpoint_catch_up();
  std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// Steps sized to hold the lock about this long whatever the machine's load: a step of 2,000
// messages took 30-400 ms as the load went.
constexpr double kStepTargetMs = 15;
constexpr std::int64_t kFirstStep = 250, kMinStep = 20, kMaxStep = 20000;

}  // namespace

util::Result<void> forget_account(Locked& db, const std::string& account_id,
                                  const std::function<util::Result<void>(Connection&)>& last,
                                  std::int64_t step) {
  bool rebuild = false;
  std::string path;
  {
    auto conn = db.lock();
    if (auto r = refuse_while_converting(*conn); !r) return r;
    auto most = holds_most(*conn, account_id);
    if (!most) return util::fail(most.error());
    rebuild = *most;
    if (rebuild) path = conn->filename();
  }
  // Dropping an index of 2,000,000 entries frees every page of it: one at a time. The search's
  // texts go too (each deleted row would be taken out of the trigram index on its own).
  if (rebuild) {
    for (const char* index : kOrderIndexNames) {
      {
        auto conn = db.lock();
        if (auto r = execute(*conn, std::string("DROP INDEX IF EXISTS ") + index); !r) return r;
      }
      between_steps(db);
    }
    for (bool more = true; more;) {
      auto step = db.with(drop_search_texts_step);
      if (!step) return util::fail(step.error());
      more = *step;
      between_steps(db);
    }
  }
  std::int64_t n_step = step ? step : kFirstStep;
  for (;;) {
    double ms = 0;
    {
      auto conn = db.lock();
      const auto t0 = Clock::now();
      auto n = forget_account_messages(*conn, account_id, n_step);
      if (!n) return util::fail(n.error());
      if (*n == 0) {
        auto done = last(*conn);
        if (!done || !rebuild) return done;
        break;
      }
      ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
    }
    if (!step) {
      if (ms < kStepTargetMs / 2) n_step = std::min(n_step * 2, kMaxStep);
      if (ms > kStepTargetMs * 2) n_step = std::max(n_step / 2, kMinStep);
    }
    between_steps(db);
  }
  return build_order_indexes(path);
}

}  // namespace db
