// The first scan of a 100,000-message mailbox on a private Dovecot (5 folders, a quarter of the
// messages with attachments) beside a bare pipelined fetch of the same items, the same scan
// through a proxy that delays each direction by 10 ms, a rescan with nothing changed beside a bare
// EXAMINE + UID SEARCH ALL of every folder, and the scan's peak resident memory for 10,000 and
// 100,000 messages. Each scan runs in a process of its own (its peak memory is the process's).
// Prints "name: value unit" lines.
#include <poll.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "../smoke.hpp"
#include "db/accounts.hpp"
#include "db/locked.hpp"
#include "db/schema.hpp"
#include "fixtures/dovecot.hpp"
#include "fixtures/fault_proxy.hpp"
#include "fixtures/raw_session.hpp"
#include "fixtures/sample_mail.hpp"
#include "imap_src/imap_conn.hpp"
#include "jobs/scan/fetch_resilient.hpp"
#include "jobs/scan/scan_command.hpp"
#include "keyring/secrets.hpp"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr const char* kPassword = "bench-pw";
const std::vector<std::string> kFolders = {"INBOX", "Archive", "Sent", "Junk", "Trash"};

double since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// --- the scan, in a process of its own: bench_scan --scan INDEX ACCOUNT_ID; prints its seconds.
int scan_child(const char* index_path, const char* account_id) {
  struct NoEvents : jobs::EventSink {
    void emit(std::string_view, const util::Json&) override {}
    void notify(const std::string&, const std::string&) override {}
  } events;
  db::Locked index;
  auto conn = db::Connection::open(index_path);
  if (!conn || !db::apply_schema(*conn)) return 3;
  *index.lock() = std::move(*conn);
  std::atomic<bool> cancel{false};
  const auto start = Clock::now();
  auto summary = jobs::scan_command(index, account_id, cancel, events);
  const double secs = since(start);
  if (!summary || !summary->errors.empty()) {
    std::cerr << (summary ? summary->errors.front() : summary.error().text()) << "\n";
    return 1;
  }
  std::printf("%.6f %llu\n", secs, static_cast<unsigned long long>(summary->new_messages));
  return 0;
}

struct ScanRun {
  double seconds = 0;
  std::uint64_t messages = 0;
  double peak_mb = 0;       // the process's peak resident memory, the index's mapped pages included
  double peak_anon_mb = 0;  // its largest anonymous resident memory seen, sampled every 10 ms
};

// RssAnon of a process, in MB; 0 once it is gone.
double anon_mb(pid_t pid) {
  FILE* f = std::fopen(("/proc/" + std::to_string(pid) + "/status").c_str(), "r");
  if (!f) return 0;
  char line[256];
  double kb = 0;
  while (std::fgets(line, sizeof line, f))
    if (std::sscanf(line, "RssAnon: %lf kB", &kb) == 1) break;
  std::fclose(f);
  return kb / 1024.0;
}

ScanRun run_scan(const std::string& self, const fs::path& index, const std::string& account_id) {
  int out[2];
  if (pipe(out) != 0) throw std::runtime_error("pipe");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  std::string path = index.string(), id = account_id, flag = "--scan", prog = self;
  char* argv[] = {prog.data(), flag.data(), path.data(), id.data(), nullptr};
  pid_t pid = -1;
  if (posix_spawn(&pid, self.c_str(), &actions, nullptr, argv, environ) != 0)
    throw std::runtime_error("spawn");
  posix_spawn_file_actions_destroy(&actions);
  close(out[1]);
  std::string text;
  char buf[256];
  double anon = 0;
  for (;;) {
    pollfd p{out[0], POLLIN, 0};
    anon = std::max(anon, anon_mb(pid));
    if (poll(&p, 1, 10) == 0) continue;
    const ssize_t n = read(out[0], buf, sizeof buf);
    if (n <= 0) break;
    text.append(buf, static_cast<std::size_t>(n));
  }
  close(out[0]);
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  ScanRun r;
  unsigned long long messages = 0;
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 ||
      std::sscanf(text.c_str(), "%lf %llu", &r.seconds, &messages) != 2)
    throw std::runtime_error("the scan failed");
  r.messages = messages;
  r.peak_mb = static_cast<double>(usage.ru_maxrss) / 1024.0;
  r.peak_anon_mb = anon;
  return r;
}

// One account over `port` in a fresh index of its own.
struct BenchAccount {
  fs::path dir;
  db::Account account;
  BenchAccount(const std::string& user, std::uint16_t port) {
    char tmpl[] = "/tmp/molvara-bench-scan-XXXXXX";
    dir = mkdtemp(tmpl);
    auto conn = db::Connection::open((dir / "index.sqlite").string());
    if (!conn || !db::apply_schema(*conn)) throw std::runtime_error("index");
    account.id = "bench-" + user + "-" + std::to_string(port) + "-" + std::to_string(getpid());
    account.label = "bench";
    account.kind = "imap";
    account.host = "127.0.0.1";
    account.port = port;
    account.username = user;
    if (!db::insert_account(*conn, account) || !keyring::save_secret(account.id, kPassword))
      throw std::runtime_error("account");
  }
  ~BenchAccount() {
    keyring::delete_secret(account.id);
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
  fs::path index() const { return dir / "index.sqlite"; }
};

imap_src::ImapConn session(fixtures::Dovecot& d, const std::string& user) {
  auto c = imap_src::connect_with("127.0.0.1", d.port(), user, imap_src::ImapAuth::Password{kPassword});
  if (!c) throw std::runtime_error(c.error().text());
  return std::move(*c);
}

// Seconds of a bare client asking the server what the scan asks: sign-in, the quota, the list, and
// per folder EXAMINE, UID SEARCH ALL and (when `fetch`) the full items of every UID, 8 commands of
// 100 UIDs in flight. The quota is asked too because this Dovecot computes it from every message
// (seconds for 100,000): the server's time, not the scan's own.
double bare(fixtures::Dovecot& d, const std::string& user, bool fetch, std::uint64_t* fetched = nullptr) {
  const auto start = Clock::now();
  auto c = session(d, user);
  (void)c.quota();
  auto folders = c.folders();
  if (!folders) throw std::runtime_error(folders.error().text());
  std::uint64_t count = 0;
  for (const auto& f : *folders) {
    if (!c.examine(f.name)) throw std::runtime_error("examine");
    auto uids = fixtures::raw_session(c).uid_search("ALL");
    if (!uids) throw std::runtime_error("search");
    if (!fetch) continue;
    std::sort(uids->begin(), uids->end());
    for (std::size_t at = 0; at < uids->size(); at += 800) {
      std::vector<imap_src::Command> group;
      for (std::size_t b = at; b < std::min(uids->size(), at + 800); b += 100) {
        std::vector<std::uint32_t> batch(uids->begin() + b, uids->begin() + std::min(uids->size(), b + 100));
        group.push_back(
            imap_src::Command("UID FETCH").atom(imap_src::uid_set(batch)).atom(imap_src::kSummaryItems));
      }
      auto reply = fixtures::raw_session(c).run_pipelined(group);
      if (!reply) throw std::runtime_error(reply.error().message());
      count += reply->fetch.size();
    }
  }
  std::move(c).logout();
  if (fetched) *fetched = count;
  return since(start);
}

void fill(fixtures::Dovecot& d, const std::string& user, int total) {
  const int per_folder = total / static_cast<int>(kFolders.size());
  int i = 0;
  for (const auto& f : kFolders)
    for (int k = 0; k < per_folder; ++k, ++i)
      d.deliver(user, f, fixtures::sample_mail(i, i % 4 == 0), {i % 3 ? "\\Seen" : ""}, 1700000000 + i);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::string(argv[1]) == "--scan") return scan_child(argv[2], argv[3]);
  const std::string self = fs::canonical("/proc/self/exe").string();
  const int total = argc > 1 ? std::atoi(argv[1]) : bench::sized(100000, 3000);

  fixtures::Dovecot::Options options;
  options.users = {{"big", kPassword, ""}, {"small", kPassword, ""}};
  fixtures::Dovecot dovecot(options);
  fill(dovecot, "big", total);
  fill(dovecot, "small", total / 10);
  bare(dovecot, "big", true);  // Dovecot indexes the new mail on its first reading
  bare(dovecot, "small", true);

  // Best of two each, taken in turns: the shared machine's load moves both alike.
  std::uint64_t fetched = 0;
  double bare_fetch = 1e9;
  ScanRun first;
  for (int round = 0; round < 2; ++round) {
    bare_fetch = std::min(bare_fetch, bare(dovecot, "big", true, &fetched));
    BenchAccount fresh("big", dovecot.port());
    const ScanRun r = run_scan(self, fresh.index(), fresh.account.id);
    if (round == 0 || r.seconds < first.seconds) first = r;
  }
  if (first.messages != fetched) std::cerr << "the scan read " << first.messages << " of " << fetched << "\n";
  const double scan_rate = static_cast<double>(first.messages) / first.seconds;
  const double bare_rate = static_cast<double>(fetched) / bare_fetch;
  BenchAccount direct("big", dovecot.port());
  run_scan(self, direct.index(), direct.account.id);

  double search = 1e9;
  for (int round = 0; round < 3; ++round) search = std::min(search, bare(dovecot, "big", false));
  double rescan = 1e9;
  for (int round = 0; round < 3; ++round)
    rescan = std::min(rescan, run_scan(self, direct.index(), direct.account.id).seconds);

  fixtures::FaultProxy proxy(dovecot.port(), std::chrono::milliseconds(10));
  BenchAccount distant("big", proxy.port());
  const ScanRun delayed = run_scan(self, distant.index(), distant.account.id);
  const double delayed_rate = static_cast<double>(delayed.messages) / delayed.seconds;

  BenchAccount small("small", dovecot.port());
  const ScanRun small_scan = run_scan(self, small.index(), small.account.id);

  std::printf("scan_first_msgs_per_s: %.0f msg/s\n", scan_rate);
  std::printf("bare_pipelined_fetch_msgs_per_s: %.0f msg/s\n", bare_rate);
  std::printf("scan_first_vs_bare_fetch: %.2f x\n", scan_rate / bare_rate);
  std::printf("scan_delayed_msgs_per_s: %.0f msg/s\n", delayed_rate);
  std::printf("scan_delayed_vs_undelayed: %.2f x\n", delayed_rate / scan_rate);
  std::printf("rescan_s: %.3f s\n", rescan);
  std::printf("bare_search_s: %.3f s\n", search);
  std::printf("rescan_vs_bare_search: %.2f x\n", rescan / search);
  std::printf("scan_peak_rss_%dk: %.0f MB\n", total / 10 / 1000, small_scan.peak_mb);
  std::printf("scan_peak_rss_%dk: %.0f MB\n", total / 1000, first.peak_mb);
  std::printf("scan_peak_anon_%dk: %.0f MB\n", total / 10 / 1000, small_scan.peak_anon_mb);
  std::printf("scan_peak_anon_%dk: %.0f MB\n", total / 1000, first.peak_anon_mb);
  return 0;
}
