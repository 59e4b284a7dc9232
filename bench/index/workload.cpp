/*
 * Fills a mail index with synthetic rows drawn from one seeded generator and times the writes.
 * generate() creates accounts, then folders, then messages in batches that each belong to a single
 * folder; a bulk load then adds the indexes it left out and the log rows. A batch goes through
 * db::BulkLoad or, for the plain comparison, through write_plain in a transaction of its own.
 * StatementTimes hooks SQLite's trace callback from the message phase on and prints its totals
 * when generate() returns, on an error too.
 */
#include "workload.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <random>

#include "db/accounts.hpp"
#include "db/message_batch.hpp"
#include "db/ops_log.hpp"
#include "db/statement.hpp"

namespace bench {

namespace {

const char* kWords[] = {"fatura",    "relatório", "reunião", "projeto", "contrato", "fotos", "proposta",
                        "orçamento", "férias",    "Re:",     "Fwd:",    "urgente",  "plano", "resumo",
                        "agenda",    "notas",     "cliente", "pedido",  "entrega",  "março", "2024",
                        "final",     "revisão",   "Invoice", "Meeting", "report"};
// Extension and MIME type. generate() takes a type that starts with 'i' as an image that may be
// inline, so a new type with that first letter joins them.
const char* kExt[][2] = {{"pdf", "application/pdf"},
                         {"jpg", "image/jpeg"},
                         {"png", "image/png"},
                         {"docx", "application/vnd.openxmlformats-officedocument.wordprocessingml.document"},
                         {"xlsx", "application/vnd.ms-excel"},
                         {"zip", "application/zip"},
                         {"mp4", "video/mp4"},
                         {"txt", "text/plain"},
                         {"eml", "message/rfc822"},
                         {"pptx", "application/vnd.ms-powerpoint"},
                         {"gz", "application/gzip"},
                         {"backup2024", "application/octet-stream"}};
// Folder names as IMAP sends them, some in its modified UTF-7. generate() matches Trash, Junk and
// Drafts by exact spelling to set the special column.
const char* kFolderRoots[] = {"INBOX",    "Sent",     "Arquivo", "Projetos",  "Itens Exclu&AO0-dos",
                              "Caf&AOk-", "Clientes", "Faturas", "Fotos",     "Trash",
                              "Junk",     "Drafts",   "Viagens", "&ZeVnLIqe-"};

// BENCH_INDEX_PROFILE=1: the time SQLite spends in each kind of statement of the load (its first
// words), printed to stderr with the page cache's counters, to see where a batch goes.
class StatementTimes {
 public:
  // SQLite keeps the `this` given here until the destructor unhooks it, so the object must stay at
  // one address and the connection must outlive it. The variable only has to be present: even "0"
  // turns profiling on.
  explicit StatementTimes(db::Connection& conn) : conn_(conn) {
    if (!std::getenv("BENCH_INDEX_PROFILE")) return;
    on_ = true;
    sqlite3_trace_v2(conn.raw(), SQLITE_TRACE_PROFILE, &StatementTimes::traced, this);
  }
  // Files time measured outside SQLite under a label of its own, in nanoseconds like the traced
  // statements, so that both sort into one table.
  void add(const std::string& what, double seconds) {
    if (!on_) return;
    auto& slot = ns_[what];
    slot.first += seconds * 1e9;
    ++slot.second;
  }
  ~StatementTimes() {
    if (!on_) return;
    // Unhook first: the callback writes to ns_, which is about to go away.
    sqlite3_trace_v2(conn_.raw(), 0, nullptr, nullptr);
    std::vector<std::pair<std::string, std::pair<double, long>>> rows(ns_.begin(), ns_.end());
    std::sort(rows.begin(), rows.end(), [](auto& a, auto& b) { return a.second.first > b.second.first; });
    for (auto& [sql, t] : rows)
      std::fprintf(stderr, "profile: %9.0f ms %9ld runs  %s\n", t.first / 1e6, t.second, sql.c_str());
    for (auto [name, op] : {std::pair{"cache_hit", SQLITE_DBSTATUS_CACHE_HIT},
                            {"cache_miss", SQLITE_DBSTATUS_CACHE_MISS},
                            {"cache_write", SQLITE_DBSTATUS_CACHE_WRITE},
                            {"cache_spill", SQLITE_DBSTATUS_CACHE_SPILL}}) {
      int cur = 0, high = 0;
      // The counters are read without a reset and belong to the connection, so they also include
      // work done before this object existed, such as the account and folder inserts.
      sqlite3_db_status(conn_.raw(), op, &cur, &high, 0);
      std::fprintf(stderr, "profile: %s %d\n", name, cur);
    }
    // What the statements the connection keeps prepared hold, and the connection's page cache.
    std::int64_t stmt_bytes = 0;
    int stmts = 0;
    for (sqlite3_stmt* st = sqlite3_next_stmt(conn_.raw(), nullptr); st;
         st = sqlite3_next_stmt(conn_.raw(), st)) {
      stmt_bytes += sqlite3_stmt_status(st, SQLITE_STMTSTATUS_MEMUSED, 0);
      ++stmts;
    }
    int cache = 0, high = 0;
    sqlite3_db_status(conn_.raw(), SQLITE_DBSTATUS_CACHE_USED, &cache, &high, 0);
    std::fprintf(stderr, "profile: %d statements kept, %.2f MB; page cache %.2f MB\n", stmts,
                 stmt_bytes / 1048576.0, cache / 1048576.0);
  }

 private:
  static int traced(unsigned, void* self, void* stmt, void* ns) {
    auto* t = static_cast<StatementTimes*>(self);
    // This is the SQL text with its ?N placeholders, not the bound values, so the runs of one
    // statement add up under one key.
    std::string sql = sqlite3_sql(static_cast<sqlite3_stmt*>(stmt));
    // Cuts at the first parenthesis or at 60 characters, whichever comes first: "INSERT INTO
    // messages (account_id,..." is filed as "INSERT INTO messages ". With no parenthesis find()
    // gives npos and 60 wins. Statements that differ only after the cut share a slot.
    sql = sql.substr(0, std::min(sql.find('('), std::size_t{60}));
    auto& slot = t->ns_[sql];
    slot.first += static_cast<double>(*static_cast<std::int64_t*>(ns));
    ++slot.second;
    return 0;
  }
  db::Connection& conn_;
  bool on_ = false;
  // Statement prefix or label, to total nanoseconds and number of runs.
  std::map<std::string, std::pair<double, long>> ns_;
};

}  // namespace

namespace {

// A batch as the plain peer writes it: the same rows, each by an INSERT of its own.
util::Result<void> write_plain(db::Connection& conn, const std::string& account, const std::string& folder,
                               const std::vector<db::MessageRow>& rows) {
  if (auto r = conn.exec("BEGIN"); !r) return r;
  // The work sits in a lambda so that each early return inside it reaches the one ROLLBACK below.
  auto write = [&]() -> util::Result<void> {
    auto message =
        db::Statement::kept(conn,
                            "INSERT INTO messages "
                            "(account_id,folder,uid,subject,from_name,from_addr,date,size,att_count,att_size,"
                            "seen) VALUES (?1,?2,?3,?4,?5,?6,?7,?8,?9,?10,?11)");
    if (!message) return util::fail(message.error());
    auto attachment = db::Statement::kept(
        conn,
        "INSERT INTO attachments (account_id,folder,uid,part,filename,mime,size,inline) VALUES "
        "(?1,?2,?3,?4,?5,?6,?7,?8)");
    if (!attachment) return util::fail(attachment.error());
    for (const auto& m : rows) {
      std::int64_t att_size = 0;
      for (const auto& a : m.attachments) att_size += a.size;
      if (auto b =
              message->bind_all(account, folder, m.uid, m.subject, m.from_name, m.from_addr, m.date, m.size,
                                static_cast<std::int64_t>(m.attachments.size()), att_size, m.seen);
          !b)
        return b;
      if (auto r = message->run(); !r) return r;
      // SQLite refuses new bindings on a statement that has been stepped and not reset, so this
      // must come before the next row's bind_all.
      message->reset();
      for (const auto& a : m.attachments) {
        if (auto b =
                attachment->bind_all(account, folder, m.uid, a.part, a.filename, a.mime, a.size, a.is_inline);
            !b)
          return b;
        if (auto r = attachment->run(); !r) return r;
        attachment->reset();
      }
    }
    return {};
  };
  auto r = write();
  // The result of ROLLBACK is dropped so that the caller gets the error that broke the batch.
  if (!r) {
    (void)conn.exec("ROLLBACK");
    return r;
  }
  return conn.exec("COMMIT");
}

}  // namespace

util::Result<WorkloadStats> generate(db::Connection& conn, const WorkloadSize& size) {
  std::mt19937_64 rng(size.seed);
  // Gives 0 to n-1; n must not be zero. All draws share one sequence, so adding, removing or
  // reordering a draw changes the data that follows for the same seed.
  auto pick = [&rng](std::size_t n) { return static_cast<std::size_t>(rng() % n); };
  WorkloadStats stats;

  // Accounts and folders.
  std::vector<std::pair<std::string, std::string>> folders;  // (account, name)
  for (int a = 0; a < size.accounts; ++a) {
    db::Account acc;
    acc.id = "acc-" + std::to_string(a);
    acc.label = std::string(1, static_cast<char>('A' + a)) + " conta " + std::to_string(a);
    acc.kind = "imap";
    acc.host = "imap.example.org";
    acc.port = 993;
    acc.username = "user" + std::to_string(a) + "@example.org";
    acc.created_at = 1700000000;
    if (auto r = db::insert_account(conn, acc); !r) return util::fail(r.error());
    if (auto r = db::execute(conn, "UPDATE accounts SET quota_used=?2, quota_limit=?3 WHERE id=?1", acc.id,
                             std::int64_t(5'000'000'000LL + a), std::int64_t(a == 2 ? 0 : 10'000'000'000LL));
        !r)
      return util::fail(r.error());
    stats.account_ids.push_back(acc.id);
  }
  // Folders are dealt to the accounts in turn: with 3 accounts, folders 0, 1 and 2 are each
  // account's INBOX, and folder 3 is the first account's Sent.
  for (int f = 0; f < size.folders; ++f) {
    const std::string& acc = stats.account_ids[f % size.accounts];
    std::string name = kFolderRoots[(f / size.accounts) % std::size(kFolderRoots)];
    // Once the 14 roots are used up, the folder number keeps names unique within an account: with
    // 3 accounts, folder 42 is "INBOX/42". Such names no longer match the special ones below.
    if (f / size.accounts >= static_cast<int>(std::size(kFolderRoots))) name += "/" + std::to_string(f);
    const char* special = name == "Trash"    ? "trash"
                          : name == "Junk"   ? "junk"
                          : name == "Drafts" ? "drafts"
                                             : nullptr;
    auto r = db::execute(conn,
                         "INSERT INTO folders (account_id,name,uidvalidity,special,scanned_at,server_count) "
                         "VALUES (?1,?2,1,?3,1700000000,?4)",
                         acc, name, special ? std::optional<std::string>(special) : std::nullopt,
                         std::int64_t(size.messages / size.folders));
    if (!r) return util::fail(r.error());
    folders.emplace_back(acc, name);
  }

  // Senders: a fixed pool, a few of them heavy.
  std::vector<std::string> senders;
  for (int i = 0; i < 5000; ++i)
    senders.push_back("pessoa" + std::to_string(i) + "@dominio" + std::to_string(i % 97) + ".pt");

  // Messages, folder by folder, in batches: the first scan of accounts that hold nothing yet.
  StatementTimes times(conn);
  // Stays empty in plain mode. Being declared after `times`, it is destroyed first, while the
  // trace is still on.
  std::optional<db::BulkLoad> load;
  if (!size.plain) {
    auto begun = db::BulkLoad::begin(conn);
    if (!begun) return util::fail(begun.error());
    load.emplace(std::move(*begun));
  }
  const double att_per_msg = static_cast<double>(size.attachments) / size.messages;
  std::poisson_distribution<int> att_count(att_per_msg);
  // The median is e^11.5, about 99 KB, with a long tail that lifts the mean to about 355 KB; the
  // draw is capped at 40 MB below.
  std::lognormal_distribution<double> att_size(11.5, 1.6);
  // Budget that makes the total come out at size.attachments: a message can't draw more than is
  // left, and the last one takes the whole remainder.
  std::int64_t remaining_att = size.attachments;
  std::vector<db::MessageRow> batch;
  // Must not be zero, as the loop divides by it, so there have to be at least as many messages as
  // folders. The last folder takes the remainder: 10 messages in 3 folders split 3, 3 and 4.
  const std::size_t per_folder = size.messages / folders.size();
  for (int m = 0; m < size.messages; ++m) {
    // Contiguous blocks per folder, as a scan reads them.
    const std::size_t fi = std::min(m / per_folder, folders.size() - 1);
    const auto& [acc, folder] = folders[fi];
    db::MessageRow row;
    row.uid = static_cast<std::uint32_t>(m - fi * per_folder + 1);
    if (pick(50) != 0)
      row.subject = std::string(kWords[pick(std::size(kWords))]) + " " + kWords[pick(std::size(kWords))];
    if (pick(100) != 0) {
      // Three in ten messages come from the first 40 senders, the rest from the whole pool, those
      // 40 included.
      std::size_t s = pick(10) < 3 ? pick(40) : pick(senders.size());
      row.from_addr = senders[s];
      row.from_name = "Pessoa " + std::to_string(s);
    }
    // Dates rise with the UID inside a folder, as mail arrives, with some disorder.
    const std::int64_t span = 22LL * 365 * 86400;
    // One message in 200 keeps the default date. At 5000 messages a folder, each UID adds about
    // 1.6 days and the random part up to 30, so messages less than about 19 UIDs apart can swap
    // order.
    if (pick(200) != 0)
      row.date = 1104537600 +
                 span * static_cast<std::int64_t>(row.uid) / static_cast<std::int64_t>(per_folder) +
                 static_cast<std::int64_t>(rng() % (30 * 86400));
    int n = m == size.messages - 1
                ? static_cast<int>(std::max<std::int64_t>(remaining_att, 0))
                : std::min<int>(att_count(rng), static_cast<int>(std::max<std::int64_t>(remaining_att, 0)));
    for (int k = 0; k < n; ++k) {
      db::AttachmentRow a;
      a.part = std::to_string(k + 2);
      auto& ext = kExt[pick(std::size(kExt))];
      a.filename =
          std::string(kWords[pick(std::size(kWords))]) + "_" + std::to_string(m % 1000) + "." + ext[0];
      a.mime = ext[1];
      a.size = static_cast<std::uint32_t>(std::min(att_size(rng), 40e6));
      a.is_inline = ext[1][0] == 'i' && pick(3) == 0;
      row.attachments.push_back(std::move(a));
    }
    remaining_att -= n;
    std::int64_t total = 2000;
    for (auto& a : row.attachments) total += a.size;
    // The cap keeps the sum within 32 bits, which matters for the last message, whose attachment
    // count has no other limit than the budget.
    row.size = static_cast<std::uint32_t>(std::min<std::int64_t>(total, 4'000'000'000LL));
    row.seen = pick(2) == 0;
    stats.attachments += n;
    batch.push_back(std::move(row));
    // A batch is written under one account and folder, so it must also go out when the next
    // message falls in another folder: 250 messages a folder in batches of 100 give 100, 100 and
    // 50.
    const bool flush = static_cast<int>(batch.size()) == size.batch || m == size.messages - 1 ||
                       std::min((m + 1) / per_folder, folders.size() - 1) != fi;
    if (flush) {
      auto t0 = std::chrono::steady_clock::now();
      if (auto r = size.plain ? write_plain(conn, acc, folder, batch) : load->write(acc, folder, batch); !r)
        return util::fail(r.error());
      // Taken before the checkpoint wait, so longest_batch_ms covers the write alone, while
      // insert_seconds gets both. Making up the rows is in neither.
      const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
      stats.insert_seconds += s;
      stats.longest_batch_ms = std::max(stats.longest_batch_ms, 1000 * s);
      // As the scan's writer does between batches, counted in the insert time.
      conn.let_checkpoint_catch_up();
      const double waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count() - s;
      stats.insert_seconds += waited;
      times.add("(waits for the checkpoint between batches)", waited);
      stats.messages += static_cast<std::int64_t>(batch.size());
      batch.clear();
    }
  }

  // The plain run ends here: index_seconds stays 0 and no log rows are written.
  if (size.plain) return stats;
  auto t0 = std::chrono::steady_clock::now();
  // The closing step counts as insert time but not towards the longest batch.
  if (auto r = load->finish(); !r) return util::fail(r.error());
  stats.insert_seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  // The indexes the load left out, built on a connection of their own after it.
  t0 = std::chrono::steady_clock::now();
  // The second connection opens the database by its file name, so the bulk load needs one on disk.
  // Its statements don't reach the profile, as the trace is set on `conn` alone.
  if (auto r = db::build_order_indexes(sqlite3_db_filename(conn.raw(), "main")); !r)
    return util::fail(r.error());
  stats.index_seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();

  for (int i = 0; i < size.log_rows; ++i) {
    std::optional<std::string> acc;
    // Every fourth row, from row 0, has no account. The log rows come after the last timer and
    // count in no figure.
    if (i % 4) acc = stats.account_ids[i % size.accounts];
    if (auto r = db::log_op(conn, acc, db::action::kByAttachmentAction[i % 3], i % 5 != 0, 1000 * i,
                            "lote " + std::to_string(i));
        !r)
      return util::fail(r.error());
  }
  return stats;
}

}  // namespace bench
