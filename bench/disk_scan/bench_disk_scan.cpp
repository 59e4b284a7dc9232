// scripts/bench disk_scan: the program's whole scan (walk, counting, totals, categories, report)
// against a bare parallel walk, gdu and du on a tree of about 1,000,000 entries. Each run is a
// process of its own, so its time and peak memory are its alone. Warm cache, and cold cache too
// where the page cache can be dropped.
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "../smoke.hpp"
#include "bare_walk.hpp"
#include "disk/records.hpp"
#include "disk/scan/scan.hpp"
#include "tree_gen.hpp"

extern char** environ;

namespace {

struct Run {
  double seconds = 0;
  long max_rss_kb = 0;
};

Run run_process(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  auto start = std::chrono::steady_clock::now();
  pid_t pid = 0;
  if (posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ) != 0) {
    std::fprintf(stderr, "cannot start %s\n", args[0]);
    std::exit(1);
  }
  int status = 0;
  rusage usage{};
  ::wait4(pid, &status, 0, &usage);
  auto end = std::chrono::steady_clock::now();
  posix_spawn_file_actions_destroy(&actions);
  if (!WIFEXITED(status)) {
    std::fprintf(stderr, "%s ended abnormally\n", args[0]);
    std::exit(1);
  }
  return {std::chrono::duration<double>(end - start).count(), usage.ru_maxrss};
}

// Warm cache: one warm-up run of each, then rounds that run every tool in turn, so a burst of
// load from elsewhere on the machine falls on all of them alike; each tool's best time and its
// largest peak memory.
constexpr int kRounds = 5;

std::vector<Run> warm(const std::vector<std::vector<std::string>>& tools) {
  for (const auto& t : tools) run_process(t);
  std::vector<Run> best(tools.size());
  for (int round = 0; round < bench::sized(kRounds, 1); ++round)
    for (std::size_t i = 0; i < tools.size(); ++i) {
      Run r = run_process(tools[i]);
      if (round == 0 || r.seconds < best[i].seconds) best[i].seconds = r.seconds;
      best[i].max_rss_kb = std::max(best[i].max_rss_kb, r.max_rss_kb);
    }
  return best;
}

bool drop_caches() {
  ::sync();
  std::ofstream f("/proc/sys/vm/drop_caches");
  if (!f) return false;
  f << "3\n";
  f.flush();
  return static_cast<bool>(f);
}

Run cold(const std::vector<std::string>& argv) {
  drop_caches();
  return run_process(argv);
}

int child(const std::string& what, const std::string& root) {
  if (what == "bare") {
    bench::BareTotals t = bench::bare_walk(root);
    std::fprintf(stderr, "bare walk: %llu entries, %llu bytes\n", static_cast<unsigned long long>(t.entries),
                 static_cast<unsigned long long>(t.bytes));
    return 0;
  }
  std::atomic<bool> cancel{false};
  // The walk, the counting, the totals, the categories and the report; its JSON is the
  // command's reply, not the scan.
  disk::ScanResult r = disk::scan_roots({root}, std::nullopt, {}, cancel, nullptr);
  std::fprintf(stderr, "scan: %llu files, %llu folders, %llu bytes, %zu offenders\n",
               static_cast<unsigned long long>(r.report.total_files),
               static_cast<unsigned long long>(r.report.total_dirs),
               static_cast<unsigned long long>(r.report.total_size), r.report.offenders.size());
  // The program keeps the index after a scan; freeing it is no part of the scan's time.
  std::fflush(stderr);
  std::_Exit(0);
}

double ms_since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

// The parts of the scan command's answer in-process: the scan, the report as a JSON value, its
// text as the command table writes it (the page gets that text), and a parse of it back. One
// line: "parts SCAN_MS TO_JSON_MS DUMP_MS BYTES PARSE_MS FREE_MS" (FREE: the index let go, as a
// second scan does with the first's).
int parts(const std::string& root) {
  std::atomic<bool> cancel{false};
  auto t0 = std::chrono::steady_clock::now();
  disk::ScanResult r = disk::scan_roots({root}, std::nullopt, {}, cancel, nullptr);
  const double scan = ms_since(t0);
  t0 = std::chrono::steady_clock::now();
  util::Json value = disk::to_json(r.report);
  const double to_json = ms_since(t0);
  t0 = std::chrono::steady_clock::now();
  std::string text = value.dump(-1, ' ', false, util::Json::error_handler_t::replace);
  const double dump = ms_since(t0);
  t0 = std::chrono::steady_clock::now();
  util::Json back = util::Json::parse(text);
  const double parse = ms_since(t0);
  t0 = std::chrono::steady_clock::now();
  r.index = {};
  const double free = ms_since(t0);
  std::printf("parts %.3f %.3f %.3f %zu %.3f %.3f\n", scan, to_json, dump, text.size(), parse, free);
  std::fflush(stdout);
  std::_Exit(back.is_object() ? 0 : 1);
}

void line(const char* name, double value, const char* unit) {
  std::printf("%s: %.2f %s\n", name, value, unit);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::strcmp(argv[1], "--child") == 0) return child(argv[2], argv[3]);
  if (argc == 3 && std::strcmp(argv[1], "--parts") == 0) return parts(argv[2]);
  const char* env = std::getenv("MOLVARA_DISK_BENCH_TREE");
  // The smoke form's small tree has a root of its own, so the full one is kept.
  const std::string root = env && *env ? env
                                       : bench::sized<std::string>("/tmp/molvara-disk-bench/tree",
                                                                   "/tmp/molvara-disk-bench/smoke");
  const std::uint64_t entries = bench::ensure_tree(
      root,
      bench::sized(bench::TreeShape{}, bench::TreeShape{.top = 10, .leaves = 20, .files = 9, .wide = 300}));
  // Other benchmarks (the disk screens') measure on the same tree: made once, its root printed.
  if (argc == 2 && std::strcmp(argv[1], "--make-tree") == 0) {
    std::printf("%s\n", root.c_str());
    return 0;
  }
  const std::string self = "/proc/self/exe";
  char exe[4096];
  ssize_t n = ::readlink(self.c_str(), exe, sizeof(exe) - 1);
  if (n <= 0) return 1;
  exe[n] = '\0';

  const std::vector<std::string> scan = {exe, "--child", "scan", root};
  const std::vector<std::string> bare = {exe, "--child", "bare", root};
  const std::vector<std::string> gdu = {"gdu", "-n", "-p", "-c", root};
  const std::vector<std::string> du = {"du", "-s", root};

  std::vector<Run> w = warm({scan, bare, gdu, du});
  const Run s = w[0], b = w[1], g = w[2], d = w[3];
  std::fprintf(stderr, "warm: scan %.3f s %ld KB, bare %.3f s, gdu %.3f s %ld KB, du %.3f s\n", s.seconds,
               s.max_rss_kb, b.seconds, g.seconds, g.max_rss_kb, d.seconds);
  line("scan_vs_bare_walk", s.seconds / b.seconds, "x");
  line("gdu_vs_scan", g.seconds / s.seconds, "x");
  line("memory_vs_gdu", static_cast<double>(s.max_rss_kb) / static_cast<double>(g.max_rss_kb), "x");
  line("du_vs_scan", d.seconds / s.seconds, "x");
  std::printf("scan_entries_per_s: %.0f entries/s\n", static_cast<double>(entries) / s.seconds);
  line("scan_s", s.seconds, "s");
  line("scan_peak_rss", static_cast<double>(s.max_rss_kb) / 1024.0, "MB");
  line("gdu_peak_rss", static_cast<double>(g.max_rss_kb) / 1024.0, "MB");

  // Dropping the page cache slows whatever else runs: the smoke form runs beside the tests.
  if (bench::smoke()) return 0;
  if (drop_caches()) {
    Run cs = cold(scan), cb = cold(bare), cg = cold(gdu), cd = cold(du);
    line("cold_scan_vs_bare_walk", cs.seconds / cb.seconds, "x");
    line("cold_gdu_vs_scan", cg.seconds / cs.seconds, "x");
    line("cold_du_vs_scan", cd.seconds / cs.seconds, "x");
  } else {
    std::fprintf(stderr, "the page cache cannot be dropped here: no cold-cache figures\n");
  }
  return 0;
}
