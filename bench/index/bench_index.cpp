// Index queries on a generated mailbox of a million messages: prints "name: value unit" lines.
// Usage: bench_index [messages] (default 1000000; attachments twice that).
// BENCH_INDEX_KEEP=path keeps the generated file there and reuses it on the next run
// (the insert rate is then not measured). BENCH_INDEX_INSERT_ONLY=1 stops after the inserts;
// BENCH_PRAGMAS runs settings to try after the program's own; BENCH_READERS=n sets the readers;
// BENCH_NO_REMOVAL=1 skips the removal of a one-account index of as many messages;
// BENCH_INDEX_PLAIN=n writes the plain-INSERT peer of the insert rate with n messages (0: not at all);
// BENCH_INDEX_PROFILE=1 prints to stderr the time of each kind of statement of the inserts;
// BENCH_NO_CONVERSION=1 skips turning the index back into an earlier build's layout and converting it.
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include "../smoke.hpp"
#include "db/account_removal.hpp"
#include "db/accounts.hpp"
#include "db/attachment_search.hpp"
#include "db/dashboard.hpp"
#include "db/display_folders.hpp"
#include "db/folder_list.hpp"
#include "db/index_upkeep.hpp"
#include "db/ops_log.hpp"
#include "db/order_indexes.hpp"
#include "db/readers.hpp"
#include "db/schema.hpp"
#include "db/search_texts.hpp"
#include "db/statement.hpp"
#include "workload.hpp"

namespace {

// Median wall time of `runs` calls, in milliseconds.
double median_ms(int runs, const std::function<void()>& f) {
  std::vector<double> t;
  for (int i = 0; i < runs; ++i) {
    auto t0 = std::chrono::steady_clock::now();
    f();
    t.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
  }
  std::sort(t.begin(), t.end());
  return t[t.size() / 2];
}

template <class T>
T must(util::Result<T> r) {
  if (!r) {
    std::fprintf(stderr, "bench_index: %s\n", r.error().text().c_str());
    std::exit(1);
  }
  return std::move(*r);
}

void must_ok(util::Result<void> r) {
  if (!r) {
    std::fprintf(stderr, "bench_index: %s\n", r.error().text().c_str());
    std::exit(1);
  }
}

// The process's anonymous resident memory (heap, not the memory-mapped index), in kB.
long anon_kb() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.starts_with("RssAnon:")) return std::atol(line.c_str() + 8);
  return 0;
}

// The largest growth of anonymous memory while `f` runs, sampled every millisecond, in MB.
double peak_mb(const std::function<void()>& f) {
  const long before = anon_kb();
  std::atomic<long> peak{before};
  std::atomic<bool> done{false};
  std::thread sampler([&] {
    while (!done) {
      peak = std::max(peak.load(), anon_kb());
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
  f();
  done = true;
  sampler.join();
  return static_cast<double>(std::max(peak.load(), anon_kb()) - before) / 1024.0;
}

// The search's text filter alone as its passes read it (the rows the trigram index gives, then the
// four columns of those attachments), counted in parallel over rowid ranges.
void bare_count(db::Connection& conn, db::Readers& readers, const std::string& pattern) {
  auto snapshot = must(readers.snapshot(conn));
  const auto ranges = must(db::rowid_ranges(snapshot.first(), "attachments", snapshot.width()));
  const auto trigrams = db::trigram_query(pattern);
  if (!trigrams) must_ok(util::fail("the pattern has no run of three characters"));
  must_ok(snapshot.run(snapshot.width(), [&](int part, db::Connection& c) -> util::Result<void> {
    const auto& r = ranges[static_cast<std::size_t>(part)];
    auto n = db::query<std::int64_t>(
        c,
        "SELECT COUNT(*) FROM (SELECT rowid AS id FROM attachment_trigrams WHERE attachment_trigrams "
        "MATCH ?4 AND rowid BETWEEN ?2 AND ?3 UNION ALL SELECT id FROM attachment_texts WHERE texts IS NULL "
        "AND id BETWEEN ?2 AND ?3) t CROSS JOIN attachments a ON a.id = t.id WHERE (a.filename LIKE ?1 OR "
        "a.msg_subject LIKE ?1 OR a.msg_from_addr LIKE ?1 OR a.msg_from_name LIKE ?1)",
        [](db::RowReader& x) { return x.i64(0); }, pattern, r.first, r.last, *trigrams);
    if (!n) return util::fail(n.error());
    return {};
  }));
}

// Samples the size of the index's write-ahead journal every 10 ms while it lives: the largest, in MB.
class WalWatch {
 public:
  explicit WalWatch(const std::string& index_path)
      : thread_([this, wal = index_path + "-wal"](std::stop_token stop) {
          while (!stop.stop_requested()) {
            std::error_code ec;
            const auto n = std::filesystem::file_size(wal, ec);
            if (!ec) largest_ = std::max<std::uintmax_t>(largest_, n);
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
          }
        }) {}
  double largest_mb() {
    thread_.request_stop();
    thread_.join();
    return static_cast<double>(largest_.load()) / (1024.0 * 1024.0);
  }

 private:
  std::atomic<std::uintmax_t> largest_{0};
  std::jthread thread_;
};

// Takes the index lock every 10 ms as the window's commands do, until stopped: the longest wait.
class WindowWaits {
 public:
  explicit WindowWaits(db::Locked& index)
      : thread_([this, &index](std::stop_token stop) {
          while (!stop.stop_requested()) {
            auto t0 = std::chrono::steady_clock::now();
            { auto held = index.lock(); }
            const double ms =
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
            if (ms > longest_) longest_ = ms;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
          }
        }) {}
  double longest_ms() {
    thread_.request_stop();
    thread_.join();
    return longest_;
  }

 private:
  std::atomic<double> longest_{0};
  std::jthread thread_;
};

// The index at `path` turned back into the layout an earlier build wrote (the same rows without
// the added columns, tables, triggers and indexes), then opened and converted as at start-up.
void conversion(const std::string& path) {
  {
    auto c = must(db::Connection::open(path));
    must_ok(c.exec("PRAGMA foreign_keys = OFF"));
    must_ok(db::drop_search_texts(c));
    auto drops = must(db::query<std::string>(
        c,
        "SELECT 'DROP ' || type || ' ' || name FROM sqlite_schema WHERE type IN ('trigger', 'index') AND "
        "name LIKE 'attachments_by%' OR type = 'trigger' OR name IN ('folder_totals', 'year_totals', "
        "'sender_totals', 'sender_changes', 'attachment_totals', 'date_ends')",
        [](db::RowReader& r) { return r.text(0); }));
    std::string sql = "BEGIN;";
    for (const auto& d : drops) sql += d + ";";
    // The attachments table as the schema script makes it (without the columns added since), the
    // rows copied into it.
    sql += "ALTER TABLE attachments RENAME TO attachments_later;" + db::script_statement("attachments") + ";";
    must_ok(c.exec(sql));
    const auto columns = must(
        db::query<std::string>(c, "SELECT group_concat(name, ', ') FROM pragma_table_info('attachments')",
                               [](db::RowReader& r) { return r.text(0); }));
    must_ok(c.exec("INSERT INTO attachments SELECT " + columns.front() +
                   " FROM attachments_later ORDER BY id;"
                   "DROP TABLE attachments_later;" +
                   db::script_statement("attachments_size") + ";COMMIT;PRAGMA wal_checkpoint(TRUNCATE);"));
  }
  db::Locked index;
  // What start-up does on the window's thread: open, the schema, the added columns and tables.
  auto t0 = std::chrono::steady_clock::now();
  *index.lock() = must(db::Connection::open(path));
  must_ok(db::apply_schema(*index.lock()));
  std::printf("convert_index_1m_open: %.1f ms\n",
              std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
  WindowWaits window(index);
  WalWatch wal(path);
  t0 = std::chrono::steady_clock::now();
  const auto stats = must(db::finish_index(index));
  const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
  std::printf("convert_index_1m: %.0f ms\n", ms);
  std::printf("convert_index_1m_longest_wait: %.1f ms\n", window.longest_ms());
  std::printf("convert_index_1m_steps: %d count\n", stats.steps);
  std::printf("convert_index_1m_longest_step: %.1f ms\n", stats.longest_step_ms);
  std::printf("convert_index_1m_largest_wal: %.0f MB\n", wal.largest_mb());
  std::fflush(stdout);
}

// Removes the one account of an index of `messages` messages as remove_account does, while another
// thread takes the index lock every 10 ms as the window's commands do: the whole time and the
// longest wait of such a command.
// With `secure_delete` (a value of the pragma), the index is written and the account removed with
// that setting, and the insert rate is printed too, each line named for it.
void removal(const std::string& dir, int messages, const char* secure_delete = nullptr) {
  const std::string path = dir + "/one-account.sqlite";
  std::filesystem::remove(path);
  db::Locked index;
  *index.lock() = must(db::Connection::open(path));
  must_ok(db::apply_schema(*index.lock()));
  const std::string suffix = secure_delete ? std::string("_secure_delete_") + secure_delete : "";
  if (secure_delete) must_ok(index.lock()->exec(std::string("PRAGMA secure_delete = ") + secure_delete));
  bench::WorkloadSize size;
  size.accounts = 1;
  size.messages = messages;
  size.attachments = 2 * messages;
  const auto stats = must(bench::generate(*index.lock(), size));
  if (secure_delete)
    std::printf("insert_batches_100%s: %.0f messages/s\n", suffix.c_str(),
                stats.messages / stats.insert_seconds);
  WindowWaits window(index);
  WalWatch wal(path);
  auto t0 = std::chrono::steady_clock::now();
  must_ok(db::forget_account(index, stats.account_ids[0], [&](db::Connection& c) -> util::Result<void> {
    if (auto r = db::delete_account(c, stats.account_ids[0]); !r) return util::fail(r.error());
    return {};
  }));
  const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
  std::printf("remove_account_1m%s: %.0f ms\n", suffix.c_str(), ms);
  std::printf("remove_account_1m_longest_wait%s: %.1f ms\n", suffix.c_str(), window.longest_ms());
  std::printf("remove_account_1m_largest_wal%s: %.0f MB\n", suffix.c_str(), wal.largest_mb());
  std::fflush(stdout);
  *index.lock() = db::Connection();
  std::filesystem::remove(path);
}

}  // namespace

int main(int argc, char** argv) {
  namespace fs = std::filesystem;
  bench::WorkloadSize size;
  if (bench::smoke()) {
    size.messages = 5000;
    size.attachments = 2 * size.messages;
  }
  if (argc > 1) {
    size.messages = std::atoi(argv[1]);
    size.attachments = 2 * size.messages;
  }
  std::string tmpl = (fs::temp_directory_path() / "molvara-bench-XXXXXX").string();
  if (!mkdtemp(tmpl.data())) return 1;
  // BENCH_SECURE_DELETE_MODES=1: only the inserts and the removal of a one-account index, once per
  // value of secure_delete, in one run.
  if (std::getenv("BENCH_SECURE_DELETE_MODES")) {
    for (const char* mode : {"ON", "FAST", "OFF"}) removal(tmpl, size.messages, mode);
    fs::remove_all(tmpl);
    return 0;
  }
  const char* keep = std::getenv("BENCH_INDEX_KEEP");
  const std::string path = keep ? std::string(keep) : tmpl + "/index.sqlite";
  const bool reuse = keep && fs::exists(path);

  int rc = 0;
  {
    auto conn = must(db::Connection::open(path));
    must_ok(db::apply_schema(conn));
    // Settings to try against the program's own, run after them.
    if (const char* p = std::getenv("BENCH_PRAGMAS")) (void)conn.exec(p);
    bench::WorkloadStats stats;
    if (reuse) {
      for (int a = 0; a < size.accounts; ++a) stats.account_ids.push_back("acc-" + std::to_string(a));
    } else {
      WalWatch wal(path);
      stats = must(bench::generate(conn, size));
      std::printf("insert_largest_wal: %.0f MB\n", wal.largest_mb());
      std::printf("generated_messages: %lld count\n", static_cast<long long>(stats.messages));
      std::printf("generated_attachments: %lld count\n", static_cast<long long>(stats.attachments));
      std::printf("insert_batches_100: %.0f messages/s\n", stats.messages / stats.insert_seconds);
      std::printf("insert_longest_batch: %.1f ms\n", stats.longest_batch_ms);
      std::printf("insert_index_build: %.0f ms\n", 1000 * stats.index_seconds);
      std::printf("insert_with_index_build: %.0f messages/s\n",
                  stats.messages / (stats.insert_seconds + stats.index_seconds));
      std::fflush(stdout);
      // The same rows by plain INSERTs into the tables alone (their keys, nothing kept beside them,
      // no trigger): what SQLite gives for these rows in these batches.
      {
        auto bare = must(db::Connection::open(tmpl + "/plain.sqlite"));
        must_ok(db::apply_schema(bare));
        must_ok(db::drop_order_indexes(bare));
        for (const auto& drop : must(db::query<std::string>(
                 bare, "SELECT 'DROP TRIGGER ' || name FROM sqlite_schema WHERE type = 'trigger'",
                 [](db::RowReader& r) { return r.text(0); })))
          must_ok(bare.exec(drop));
        // As many messages as the figure above (BENCH_INDEX_PLAIN=n: n instead; 0 skips it).
        bench::WorkloadSize peer = size;
        peer.plain = true;
        if (const char* n = std::getenv("BENCH_INDEX_PLAIN")) peer.messages = std::atoi(n);
        peer.attachments = 2 * peer.messages;
        if (peer.messages > 0) {
          auto s = must(bench::generate(bare, peer));
          std::printf("insert_batches_100_plain: %.0f messages/s\n", s.messages / s.insert_seconds);
          std::printf("insert_plain_messages: %lld count\n", static_cast<long long>(s.messages));
        }
        std::fflush(stdout);
      }
      if (std::getenv("BENCH_INDEX_INSERT_ONLY")) {
        fs::remove_all(tmpl);
        return 0;
      }
    }

    // BENCH_READERS=n sets how many readers the large reads spread over (0: none).
    const char* nr = std::getenv("BENCH_READERS");
    db::Readers readers = must(db::Readers::open(path, nr ? std::atoi(nr) : db::default_reader_count()));

    const int runs = bench::sized(5, 1);
    const std::string one = stats.account_ids[1];
    auto dash = [&](std::optional<std::string> acc) {
      auto d = must(db::dashboard(conn, acc));
      db::with_display_folders(d);
      (void)db::to_json(d).dump();
    };
    std::printf("dashboard_all: %.1f ms\n", median_ms(runs, [&] { dash(std::nullopt); }));
    std::printf("dashboard_one: %.1f ms\n", median_ms(runs, [&] { dash(one); }));
    std::printf("list_folders_all: %.1f ms\n", median_ms(runs, [&] {
                  auto f = must(db::list_folders(conn, std::nullopt));
                  db::with_labels(f);
                  (void)db::to_json_list(f).dump();
                }));
    std::fflush(stdout);

    auto page = [&](db::AttachmentQuery q) {
      auto p = must(db::query_attachments(conn, readers, q));
      db::with_display_folders(p);
      (void)db::to_json(p).dump();
    };
    db::AttachmentQuery base;
    base.include_inline = true;
    base.limit = 200;
    for (const char* key : {"size", "email", "sender", "subject", "filename", "path", "date", "type"}) {
      for (bool desc : {true, false}) {
        db::AttachmentQuery q = base;
        q.sort = key;
        q.desc = desc;
        std::printf("query_attachments_%s_%s: %.1f ms\n", key, desc ? "desc" : "asc",
                    median_ms(3, [&] { page(q); }));
        std::fflush(stdout);
      }
    }
    {
      db::AttachmentQuery q = base;
      q.sort = "size";
      q.desc = true;
      q.search = "fatura";
      std::printf("query_attachments_search: %.1f ms\n", median_ms(runs, [&] { page(q); }));
      // The least a search page does, in the same run: its filter counted over the same readers.
      std::printf("query_attachments_search_bare_count: %.1f ms\n",
                  median_ms(runs, [&] { bare_count(conn, readers, "%fatura%"); }));
      q.search.reset();
      q.offset = 500'000;
      std::printf("query_attachments_offset_500000: %.1f ms\n", median_ms(3, [&] { page(q); }));
      std::printf("deep_page_peak_mb: %.1f MB\n", peak_mb([&] { page(q); }));
    }
    std::printf("list_log: %.1f ms\n", median_ms(runs, [&] {
                  auto l = must(db::recent_log(conn, 300));
                  (void)db::to_json_list(l).dump();
                }));
  }
  if (!std::getenv("BENCH_NO_CONVERSION")) conversion(path);
  if (!std::getenv("BENCH_NO_REMOVAL")) removal(tmpl, size.messages);
  fs::remove_all(tmpl);
  return rc;
}
