// Header fetch of a 10,000-message mailbox on a private Dovecot over TLS, beside Python's
// imaplib doing the same in the same run, raw fetch throughput on 1-20 MB messages, and the
// memory a raw fetch of a 28 MB message holds at its peak. Prints "name: value unit" lines.
#include <fcntl.h>
#include <malloc.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <new>
#include <string>
#include <vector>

#include "../smoke.hpp"
#include "fixtures/dovecot.hpp"
#include "fixtures/raw_session.hpp"
#include "imap_src/imap_conn.hpp"
#include "imap_src/summary_from_fetch.hpp"

extern char** environ;

// Every allocation through operator new is counted, so that the peak a call holds can be read.
// The TLS library's own buffers (malloc) are not: they are the same whatever the message size.
namespace heap {
// live is what operator new has handed out and not yet got back; peak is the highest live seen
// since peak was last stored to. Both are atomic because any thread may allocate.
std::atomic<std::size_t> live{0}, peak{0};

// Counts the usable size of the block, not n, because give has only the pointer and must subtract
// the same figure. A request for 0 bytes becomes 1, since malloc(0) may return null while operator
// new must not.
void* take(std::size_t n) {
  void* p = std::malloc(n ? n : 1);
  if (!p) throw std::bad_alloc();
  // fetch_add returns the total from before the addition, so the block's size is added again to
  // get the new total.
  const std::size_t now = live.fetch_add(malloc_usable_size(p)) + malloc_usable_size(p);
  // Raises peak to now unless another thread has already gone higher. A failed exchange reloads
  // top: with now at 150 and top at 100, a rival store of 170 makes top 170 and ends the loop.
  for (std::size_t top = peak.load(); now > top && !peak.compare_exchange_weak(top, now);) {
  }
  return p;
}
void give(void* p) noexcept {
  if (!p) return;
  // The size has to be read before the block is freed.
  live.fetch_sub(malloc_usable_size(p));
  std::free(p);
}
}  // namespace heap

// These replacements serve the whole program. The plain, array, nothrow and sized forms all go
// through take and give, so the allocator and the count agree whichever pair a caller uses.
void* operator new(std::size_t n) { return heap::take(n); }
void* operator new[](std::size_t n) { return heap::take(n); }
// The nothrow form must report failure as null, so the bad_alloc from take is caught here.
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
  try {
    return heap::take(n);
  } catch (...) {
    return nullptr;
  }
}
void* operator new[](std::size_t n, const std::nothrow_t& t) noexcept { return operator new(n, t); }
void operator delete(void* p) noexcept { heap::give(p); }
void operator delete[](void* p) noexcept { heap::give(p); }
void operator delete(void* p, std::size_t) noexcept { heap::give(p); }
void operator delete[](void* p, std::size_t) noexcept { heap::give(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { heap::give(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { heap::give(p); }

namespace {

using Clock = std::chrono::steady_clock;

// The number goes into the sender, subject, Message-ID and attachment name, so messages differ
// while their structure stays the same. The encoded sender name, the raw UTF-8 subject and the
// two-part body give ENVELOPE and BODYSTRUCTURE something to carry.
std::string sample_message(int i) {
  std::string n = std::to_string(i);
  return "From: =?utf-8?Q?Jo=C3=A3o?= <joao" + n +
         "@example.org>\r\nTo: ana@example.org\r\nSubject: Relatório " + n +
         "\r\nDate: Tue, 5 Mar 2024 14:03:22 +0100\r\nMessage-ID: <" + n +
         "@example.org>\r\nMIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=\"b\"\r\n\r\n--b\r\n"
         "Content-Type: text/plain; charset=utf-8\r\n\r\nOlá, segue o relatório.\r\n--b\r\nContent-Type: "
         "application/pdf; name=\"relatorio-" +
         n + ".pdf\"\r\nContent-Disposition: attachment; filename=\"relatorio-" + n +
         ".pdf\"\r\nContent-Transfer-Encoding: base64\r\n\r\n" + std::string(2000, 'Q') + "\r\n--b--\r\n";
}

imap_src::ImapConn connect(fixtures::Dovecot& d) {
  auto conn =
      imap_src::connect_with("127.0.0.1", d.port(), "bench", imap_src::ImapAuth::Password{"bench-pw"});
  if (!conn) throw std::runtime_error(conn.error().text());
  return std::move(*conn);
}

// Best of `rounds`: messages per second of UID FETCH in commands of 100 UIDs.
double header_fetch(imap_src::ImapConn& conn, const std::vector<std::uint32_t>& uids, int rounds,
                    bool summaries) {
  double best = 0;
  for (int r = 0; r < rounds; ++r) {
    auto start = Clock::now();
    std::size_t count = 0;
    for (std::size_t i = 0; i < uids.size(); i += 100) {
      // The last chunk may be short: 250 UIDs go out as 100, 100 and 50.
      std::vector<std::uint32_t> chunk(uids.begin() + i, uids.begin() + std::min(uids.size(), i + 100));
      auto reply = fixtures::raw_session(conn).uid_fetch(
          imap_src::uid_set(chunk), "(UID RFC822.SIZE FLAGS INTERNALDATE ENVELOPE BODYSTRUCTURE)");
      if (!reply) throw std::runtime_error(reply.error().message());
      // Here the time includes building the summaries, and a message counts only if it yields one.
      // Otherwise each fetched message counts.
      if (summaries) {
        for (const auto& m : reply->fetch) count += imap_src::summary_from_fetch(m).has_value();
      } else {
        count += reply->fetch.size();
      }
    }
    double secs = std::chrono::duration<double>(Clock::now() - start).count();
    best = std::max(best, static_cast<double>(count) / secs);
  }
  return best;
}

// The same, with `depth` commands in flight at a time.
double header_fetch_pipelined(imap_src::ImapConn& conn, const std::vector<std::uint32_t>& uids, int rounds,
                              std::size_t depth) {
  double best = 0;
  for (int r = 0; r < rounds; ++r) {
    auto start = Clock::now();
    std::size_t count = 0;
    // One step covers a whole batch. With depth 8 that is 800 UIDs, so 10,000 UIDs take 13
    // batches, the last holding four commands for the remaining 400.
    for (std::size_t i = 0; i < uids.size(); i += 100 * depth) {
      std::vector<imap_src::Command> batch;
      for (std::size_t j = i; j < std::min(uids.size(), i + 100 * depth); j += 100) {
        std::vector<std::uint32_t> chunk(uids.begin() + j, uids.begin() + std::min(uids.size(), j + 100));
        batch.push_back(imap_src::Command("UID FETCH")
                            .atom(imap_src::uid_set(chunk))
                            .atom("(UID RFC822.SIZE FLAGS INTERNALDATE ENVELOPE BODYSTRUCTURE)"));
      }
      auto reply = fixtures::raw_session(conn).run_pipelined(batch);
      if (!reply) throw std::runtime_error(reply.error().message());
      // The one reply holds the messages of the whole batch, so its size is added once per batch,
      // not per command.
      count += reply->fetch.size();
    }
    double secs = std::chrono::duration<double>(Clock::now() - start).count();
    best = std::max(best, static_cast<double>(count) / secs);
  }
  return best;
}

// Runs args[0], looked up in PATH, and returns its standard output without trailing line ends. The
// result is empty if the pipe or the start fails, which main takes as no figure to compare with.
std::string run_python(const std::vector<std::string>& args) {
  int fds[2];
  if (pipe(fds) != 0) return "";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  posix_spawn_file_actions_addclose(&actions, fds[0]);
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = -1;
  int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent's write end must be closed before reading, or read would never see the end of the
  // output.
  close(fds[1]);
  std::string out;
  char buf[256];
  ssize_t n;
  while (rc == 0 && (n = read(fds[0], buf, sizeof buf)) > 0) out.append(buf, static_cast<std::size_t>(n));
  close(fds[0]);
  // The child is reaped only after its output is drained; waiting first could hang both sides if
  // it filled the pipe.
  if (rc == 0) waitpid(pid, nullptr, 0);
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out;
}

}  // namespace

int main() {
  fixtures::Dovecot::Options options;
  options.users = {{"bench", "bench-pw", ""}};
  fixtures::Dovecot dovecot(options);

  const int count = bench::sized(10000, 2000);
  for (int i = 1; i <= count; ++i)
    dovecot.deliver("bench", "INBOX", sample_message(i), {i % 3 ? "\\Seen" : ""}, 1700000000 + i);
  const std::vector<int> sizes_mb = {1, 5, 10, 20};
  for (int mb : sizes_mb) {
    // The shift turns mb into bytes, so 5 adds 5,242,880. The filler follows the closing boundary,
    // leaving the two parts as they are and growing only the raw message.
    std::string big = sample_message(0) + std::string(static_cast<std::size_t>(mb) << 20, 'A') + "\r\n";
    dovecot.deliver("bench", "Big", big);
  }
  dovecot.deliver("bench", "Huge", sample_message(0) + std::string(std::size_t{28} << 20, 'A') + "\r\n");

  auto conn = connect(dovecot);
  // EXAMINE opens the mailbox read-only, so the fetches cannot change its flags between rounds.
  if (!conn.examine("INBOX")) return 1;
  auto uids = fixtures::raw_session(conn).uid_search("ALL");
  // A partly filled mailbox would give rates that cannot be compared, so the run stops here.
  if (!uids || uids->size() != count) {
    std::cerr << "mailbox not loaded\n";
    return 1;
  }
  // SEARCH promises no order; sorting makes each chunk a run of neighbouring UIDs.
  std::sort(uids->begin(), uids->end());
  header_fetch(conn, *uids, 1, false);  // warm the server's caches
  // User plus system time of this process in microseconds, all its threads included. The server's
  // and Python's time is not part of it.
  auto cpu = [] {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1e6 + u.ru_utime.tv_usec +
           u.ru_stime.tv_usec;
  };
  double cpu_before = cpu();
  const int rounds = bench::sized(5, 1);
  double ours = header_fetch(conn, *uids, rounds, false);
  // Divided by all rounds, since each one fetches the whole mailbox; this is an average, unlike
  // the best-round rate beside it.
  double cpu_per_msg = (cpu() - cpu_before) / (rounds * static_cast<double>(count));
  double with_summaries = header_fetch(conn, *uids, bench::sized(3, 1), true);
  double pipelined = header_fetch_pipelined(conn, *uids, rounds, 8);
  std::string py = run_python({"python3", std::string(MOLVARA_BENCH_IMAP_DIR) + "/imaplib_fetch.py",
                               "127.0.0.1", std::to_string(dovecot.port()), "bench", "bench-pw",
                               dovecot.ca().ca_file().string(), std::to_string(rounds)});
  // No output becomes 0, which leaves out the two ratios below and so avoids dividing by zero. Any
  // output must start with a number, or stod throws.
  double python = py.empty() ? 0 : std::stod(py);

  std::printf("imap_header_fetch: %.0f msgs/s\n", ours);
  std::printf("imap_header_fetch_client_cpu: %.2f us/msg\n", cpu_per_msg);
  std::printf("imap_header_fetch_pipelined: %.0f msgs/s\n", pipelined);
  std::printf("imap_header_fetch_with_summaries: %.0f msgs/s\n", with_summaries);
  std::printf("imaplib_header_fetch: %.0f msgs/s\n", python);
  if (python > 0) std::printf("imap_header_fetch_vs_imaplib: %.2f x\n", ours / python);
  if (python > 0) std::printf("imap_header_fetch_pipelined_vs_imaplib: %.2f x\n", pipelined / python);

  if (!conn.examine("Big")) return 1;
  double bytes = 0, secs = 0;
  // The first round is not counted: it warms the server's caches.
  for (int round = 0; round < bench::sized(3, 2); ++round) {
    // The mailbox is new, so its UIDs start at 1 and follow the order of delivery in sizes_mb.
    for (std::uint32_t uid = 1; uid <= sizes_mb.size(); ++uid) {
      auto start = Clock::now();
      auto raw = conn.fetch_raw(uid);
      double s = std::chrono::duration<double>(Clock::now() - start).count();
      if (!raw) {
        std::cerr << raw.error().text() << "\n";
        return 1;
      }
      // Bytes and seconds are summed across sizes before dividing, so the large messages weigh
      // most in the rate.
      if (round > 0) {
        bytes += static_cast<double>(raw->raw.size());
        secs += s;
      }
    }
  }
  std::printf("imap_raw_fetch_1_to_20mb: %.1f MB/s\n", bytes / secs / (1 << 20));

  // The most fetch_raw holds beyond what was held before it, the returned message included.
  if (!conn.examine("Huge")) return 1;
  const std::size_t before = heap::live.load();
  // Resetting peak drops earlier highs, such as those from building the large messages. Nothing
  // else should allocate between here and the fetch, or it would be counted too.
  heap::peak.store(before);
  auto huge = conn.fetch_raw(1);
  if (!huge) {
    std::cerr << huge.error().text() << "\n";
    return 1;
  }
  std::printf("fetch_raw_peak_28mb: %.1f MB\n", static_cast<double>(heap::peak.load() - before) / (1 << 20));
  std::move(conn).logout();
  return 0;
}
