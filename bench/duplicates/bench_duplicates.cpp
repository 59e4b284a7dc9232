// scripts/bench duplicates [FILES BYTES]: the program's duplicate search against jdupes and
// rdfind on a generated tree (about 200,000 files and 3 GB by default, in a temporary folder
// removed afterwards). All three look at files of 1,000,000 bytes or more, the only ones the
// scan's index keeps. Ours is timed as the user waits for it from nothing: the scan that makes
// the index, then the search. Warm cache; the best of three runs each. The groups are compared
// as sets of files (device and inode), so it does not matter which path of a hard link is named.
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "../smoke.hpp"
#include "disk/clean/duplicates.hpp"
#include "disk/scan/scan.hpp"
#include "dup_tree.hpp"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
using FileId = std::pair<dev_t, ino_t>;
using Groups = std::set<std::set<FileId>>;

constexpr std::uint64_t kMinSize = 1'000'000;

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

FileId id_of(const std::string& path) {
  struct stat st {};
  ::lstat(path.c_str(), &st);
  return {st.st_dev, st.st_ino};
}

// Runs argv (no shell) with its standard output into `out` (or discarded); its wall time.
double run(const std::vector<std::string>& argv, const std::string& out = "/dev/null") {
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  auto start = Clock::now();
  pid_t pid = 0;
  if (posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ) != 0) {
    std::fprintf(stderr, "cannot start %s\n", args[0]);
    std::exit(1);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  double t = seconds_since(start);
  posix_spawn_file_actions_destroy(&actions);
  if (!WIFEXITED(status)) {
    std::fprintf(stderr, "%s ended abnormally\n", args[0]);
    std::exit(1);
  }
  return t;
}

struct Ours {
  double scan = 0, search = 0;
  std::vector<disk::DupGroup> groups;
};

Ours ours(const std::string& root) {
  std::atomic<bool> cancel{false};
  Ours o;
  auto start = Clock::now();
  disk::ScanResult scanned = disk::scan_roots({root}, std::nullopt, {}, cancel, nullptr);
  o.scan = seconds_since(start);
  start = Clock::now();
  o.groups = disk::duplicates(disk::dup_candidates(scanned.index, kMinSize), cancel, nullptr);
  o.search = seconds_since(start);
  return o;
}

// jdupes' output: the files of a group one per line, groups apart by an empty line.
Groups jdupes_groups(const std::string& listing) {
  Groups out;
  std::set<FileId> group;
  std::istringstream in(listing);
  for (std::string line;;) {
    bool more = static_cast<bool>(std::getline(in, line));
    if (!more || line.empty()) {
      if (group.size() > 1) out.insert(group);
      group.clear();
      if (!more) break;
      continue;
    }
    group.insert(id_of(line));
  }
  return out;
}

std::string read_file(const std::string& path) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  std::string s;
  if (!f) return s;
  char buf[1 << 16];
  while (std::size_t n = std::fread(buf, 1, sizeof buf, f)) s.append(buf, n);
  std::fclose(f);
  return s;
}

}  // namespace

int main(int argc, char** argv) {
  const std::uint64_t files =
      argc > 1 ? std::strtoull(argv[1], nullptr, 10) : bench::sized<std::uint64_t>(200'000, 3000);
  const std::uint64_t bytes = argc > 2 ? std::strtoull(argv[2], nullptr, 10)
                                       : bench::sized<std::uint64_t>(3'000'000'000ull, 60'000'000);
  char pattern[] = "/tmp/molvara-bench-dups.XXXXXX";
  if (!::mkdtemp(pattern)) return 1;
  const std::string root = pattern;
  const std::string tree = root + "/tree";
  ::mkdir(tree.c_str(), 0755);
  auto made = Clock::now();
  bench::TreeFacts facts = bench::make_dup_tree(tree, files, bytes);
  std::fprintf(stderr, "tree: %llu files, %llu bytes, %llu planted groups (%.1f s)\n",
               static_cast<unsigned long long>(facts.files), static_cast<unsigned long long>(facts.bytes),
               static_cast<unsigned long long>(facts.planted_groups), seconds_since(made));

  const std::vector<std::string> jdupes = {"jdupes", "-r", "-q", "-X", "size+=:" + std::to_string(kMinSize),
                                           tree};
  const std::vector<std::string> rdfind = {
      "rdfind", "-dryrun", "true", "-minsize", std::to_string(kMinSize), "-outputname", root + "/rdfind.txt",
      tree};
  // One run of each to warm the cache, then the best of three.
  Ours mine = ours(tree);
  run(jdupes, root + "/jdupes.txt");
  run(rdfind);
  double best_ours = 1e300, best_jdupes = 1e300, best_rdfind = 1e300, best_search = 1e300;
  for (int i = 0; i < bench::sized(3, 1); ++i) {
    Ours o = ours(tree);
    best_ours = std::min(best_ours, o.scan + o.search);
    best_search = std::min(best_search, o.search);
    best_jdupes = std::min(best_jdupes, run(jdupes));
    best_rdfind = std::min(best_rdfind, run(rdfind));
  }

  Groups theirs = jdupes_groups(read_file(root + "/jdupes.txt"));
  Groups found;
  for (const disk::DupGroup& g : mine.groups) {
    std::set<FileId> ids;
    for (const disk::FileEntry& e : g.files) ids.insert(id_of(e.path));
    found.insert(ids);
  }
  // Only the 500 most wasteful groups are answered: compare with jdupes' groups of that much.
  const bool cut = mine.groups.size() == disk::kMaxDupGroups;
  bool same = cut ? std::includes(theirs.begin(), theirs.end(), found.begin(), found.end()) : found == theirs;
  std::fprintf(stderr, "groups: ours %zu, jdupes %zu%s\n", found.size(), theirs.size(),
               cut ? " (ours cut at 500: compared as a subset)" : "");

  std::printf("jdupes_vs_duplicates: %.2f x\n", best_jdupes / best_ours);
  std::printf("rdfind_vs_duplicates: %.2f x\n", best_rdfind / best_ours);
  std::printf("same_groups_as_jdupes: %s\n", same ? "yes" : "no");
  std::printf("duplicates_total_ms: %.0f ms\n", best_ours * 1000);
  std::printf("duplicates_search_ms: %.0f ms\n", best_search * 1000);
  std::printf("jdupes_ms: %.0f ms\n", best_jdupes * 1000);
  std::printf("rdfind_ms: %.0f ms\n", best_rdfind * 1000);
  std::fflush(stdout);

  std::error_code ec;
  std::filesystem::remove_all(root, ec);
  return 0;
}
