// Scans of real trees built here, checked against independent counts made by find.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <numeric>
#include <thread>

#include "disk/open_dir.hpp"
#include "disk/scan/scan.hpp"
#include "disk/scan/tree.hpp"
#include "disk/scan/walker.hpp"
#include "disk/tree_fixture.hpp"

namespace {

using disk_test::number;
using disk_test::TempTree;

disk::ScanResult scan(const std::string& root, const std::vector<std::string>& exclusions = {},
                      const disk::ScanProgress& progress = nullptr) {
  std::atomic<bool> cancel{false};
  return disk::scan_roots({root}, std::nullopt, exclusions, cancel, progress);
}

// Folders below `base` made one by one through descriptors, so the path may exceed PATH_MAX;
// a file of `size` bytes at the bottom.
void deep_chain(const std::string& base, const std::string& name, int levels, std::size_t size) {
  int fd = ::open(base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  for (int i = 0; i < levels; ++i) {
    ASSERT_EQ(::mkdirat(fd, name.c_str(), 0755), 0);
    int next = ::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ::close(fd);
    ASSERT_GE(next, 0);
    fd = next;
  }
  TempTree::write_at(fd, "bottom.bin", size);
  ::close(fd);
}

// What find sees below a folder: regular files once per inode, their bytes and blocks, and the
// folders below it. Symbolic links are neither followed nor counted.
struct Count {
  std::uint64_t files, size, alloc, dirs;
};
Count find_count(const std::string& dir) {
  const std::string files =
      "find '" + dir + "' -type f -printf '%i %s %b\\n' | sort -u -k1,1 | awk '{n++; s+=$2; b+=$3*512} END ";
  return {number(files + "{print n+0}'"), number(files + "{printf \"%d\", s+0}'"),
          number(files + "{printf \"%d\", b+0}'"), number("find '" + dir + "' -mindepth 1 -type d | wc -l")};
}

// A tree with every kind of entry the walk must get right.
struct HardTree {
  HardTree() {
    t.file("docs/a.txt", 1234, 1'600'000'000);
    t.file("docs/Report.PDF", 2'000'000);
    t.file("big/video.mkv", 10'000'000);
    ::link(t.path("big/video.mkv").c_str(), t.path("docs/video-link.mkv").c_str());
    ::symlink(t.path("big/video.mkv").c_str(), t.path("docs/to-video").c_str());
    ::symlink(t.path("big").c_str(), t.path("docs/to-big").c_str());
    t.dir("empty/inner");
    t.file("old/1969.txt", 10, 0);
    const timespec before_1970[2] = {{-100, 0}, {-100, 0}};
    ::utimensat(AT_FDCWD, t.path("old/1969.txt").c_str(), before_1970, 0);
    t.file(std::string("names/caf\xe9.txt"), 7);
    t.file(std::string("names/\xff\xfe/x.bin"), 9);
    int sparse = ::open(t.path("sparse.img").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    ::ftruncate(sparse, 100'000'000);
    ::pwrite(sparse, "x", 1, 50'000'000);
    ::close(sparse);
    t.dir("deep");
    deep_chain(t.path("deep"), "d", 300, 3);
    t.dir("long");
    deep_chain(t.path("long"), std::string(99, 'L'), 50, 5);  // a path of more than 5,000 bytes
  }
  TempTree t;
};

TEST(ScanTree, TotalsEqualAnIndependentCount) {
  HardTree h;
  disk::ScanResult r = scan(h.t.root);
  const Count c = find_count(h.t.root);
  EXPECT_EQ(r.report.total_files, c.files);
  EXPECT_EQ(r.report.total_size, c.size);
  EXPECT_EQ(r.report.total_alloc, c.alloc);
  EXPECT_EQ(r.report.total_dirs, c.dirs);
  EXPECT_EQ(r.report.skipped, 0u);
  // Subtree totals agree at every level checked, down the long and the deep chains.
  for (const char* sub : {"docs", "big", "deep", "long", "names", "empty"}) {
    const disk::DirStat* s = r.index.dir(h.t.path(sub));
    ASSERT_NE(s, nullptr) << sub;
    Count sc = find_count(h.t.path(sub));
    EXPECT_EQ(s->dirs, sc.dirs) << sub;
    if (std::string(sub) != "docs" && std::string(sub) != "big") {
      EXPECT_EQ(s->files, sc.files) << sub;
      EXPECT_EQ(s->size, sc.size) << sub;
    }
  }
  // The root's own DirStat is the whole tree's.
  EXPECT_EQ(r.index.dir(h.t.root)->size, c.size);
}

TEST(ScanTree, EachFileOnceAndLinksNotFollowed) {
  HardTree h;
  disk::ScanResult r = scan(h.t.root);
  // The two names of the hard-linked video count once, under whichever the walk met first.
  const auto& files = r.index.files;
  auto videos = std::count_if(files.begin(), files.end(),
                              [](const disk::FileEntry& e) { return e.size == 10'000'000; });
  EXPECT_EQ(videos, 1);
  EXPECT_EQ(r.index.dir(h.t.path("big"))->size + r.index.dir(h.t.path("docs"))->size,
            10'000'000u + 2'001'234u);
  // Nothing is counted through the links: "to-big" is no folder of the index.
  EXPECT_EQ(r.index.dir(h.t.path("docs/to-big")), nullptr);
  // The sparse file: its length, and the few blocks it holds.
  auto sparse = std::find_if(files.begin(), files.end(),
                             [](const disk::FileEntry& e) { return e.path.ends_with("sparse.img"); });
  ASSERT_NE(sparse, files.end());
  EXPECT_EQ(sparse->size, 100'000'000u);
  // A file dated before 1970 is in no age counter, and its entry has no date.
  std::uint64_t aged = 0;
  for (const disk::Bucket& b : r.report.ages) aged += b.count;
  EXPECT_EQ(aged, r.report.total_files - 1);
  EXPECT_EQ(r.report.ages.size(), 6u);
  EXPECT_EQ(r.report.ages[5].name, "Mais de 5 anos");
  // Names that are not UTF-8 are written with U+FFFD; the index keeps their bytes beside.
  EXPECT_NE(r.index.dir(h.t.path("names/\xff\xfe")), nullptr);
  auto lossy = r.index.lossy.find(h.t.path("names/\xEF\xBF\xBD\xEF\xBF\xBD"));
  ASSERT_NE(lossy, r.index.lossy.end());
  EXPECT_EQ(lossy->second, h.t.path("names/\xff\xfe"));
  EXPECT_NO_THROW(disk::to_json(r.report).dump());
}

// Many folders whose names are not text, each with a sub-folder, so one thread's listing often
// reaches the count after another thread's listing of the folder below it: each path's bytes
// must still be found from its text, whatever the order.
TEST(ScanTree, EveryNameThatIsNotTextIsFoundInAnyOrder) {
  TempTree t;
  constexpr int kFolders = 400;
  for (int i = 0; i < kFolders; ++i) t.dir("\xff" + std::to_string(i) + "/sub/more");
  for (int round = 0; round < 5; ++round) {
    disk::ScanResult r = scan(t.root);
    for (int i = 0; i < kFolders; ++i)
      for (const char* below : {"", "/sub", "/sub/more"}) {
        const std::string text = t.path("\xEF\xBF\xBD" + std::to_string(i) + below);
        auto [from, to] = r.index.lossy.equal_range(text);
        ASSERT_EQ(std::distance(from, to), 1) << text;
        EXPECT_EQ(from->second, t.path("\xff" + std::to_string(i) + below));
      }
  }
}

TEST(ScanTree, UnreadableFolderIsSkippedNotEntered) {
  TempTree t;
  t.file("open/a.bin", 100);
  t.file("locked/secret.bin", 50);
  t.file("locked/sub/more.bin", 50);
  ::chmod(t.path("locked").c_str(), 0);
  disk::ScanResult r;
  // As root the folder would be read anyway: the scan runs where that power is dropped.
  std::thread([&] {
    disk_test::drop_read_override();
    r = scan(t.root);
  }).join();
  EXPECT_EQ(r.report.total_files, 1u);
  EXPECT_EQ(r.report.total_size, 100u);
  EXPECT_EQ(r.report.total_dirs, 2u);
  EXPECT_EQ(r.report.skipped, 1u);
  const disk::DirStat* locked = r.index.dir(t.path("locked"));
  ASSERT_NE(locked, nullptr);
  EXPECT_EQ(locked->files + locked->size + locked->dirs, 0u);
}

// Through a FUSE view the daemon opens each entry by its whole path: below PATH_MAX there, an
// entry cannot be read or opened, and counts as skipped like any other unreadable one.
TEST(ScanTree, PathTooLongToOpenIsSkipped) {
  TempTree t;
  const std::string name(200, 'L');
  deep_chain(t.root, name, 20, 1);
  std::string bottom = t.root;
  for (int i = 0; i < 20; ++i) bottom += "/" + name;
  int fd = disk::open_folder(bottom);
  ASSERT_GE(fd, 0);
  TempTree::write_at(fd, std::string(250, 'F'), 1);
  ASSERT_EQ(::mkdirat(fd, std::string(250, 'D').c_str(), 0755), 0);
  ::close(fd);
  TempTree views;
  disk_test::Mounted view("bindfs " + t.root + " " + views.path("v"), views.path("v"));
  ASSERT_TRUE(view.ok) << "bindfs needs root and the bindfs package";
  disk::ScanResult real = scan(t.root);
  EXPECT_EQ(real.report.total_files, 2u);
  EXPECT_EQ(real.report.skipped, 0u);
  disk::ScanResult seen = scan(view.point);
  // Beside the file at the bottom, a file and a folder whose paths are too long for the daemon.
  EXPECT_EQ(seen.report.total_files + seen.report.skipped, 3u) << seen.report.total_files;
  EXPECT_EQ(seen.report.total_dirs, real.report.total_dirs);
}

TEST(ScanTree, DeeperThanTheDescriptorLimit) {
  TempTree t;
  deep_chain(t.root, "d", 300, 7);
  for (int i = 0; i < 40; ++i) t.file("wide/w" + std::to_string(i) + "/f", 1);
  rlimit old{};
  ::getrlimit(RLIMIT_NOFILE, &old);
  rlimit low = old;
  low.rlim_cur = 64;
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
  disk::ScanResult r = scan(t.root);
  ::setrlimit(RLIMIT_NOFILE, &old);
  EXPECT_EQ(r.report.total_files, 41u);
  EXPECT_EQ(r.report.total_dirs, 300u + 41u);
  EXPECT_EQ(r.report.skipped, 0u);
}

TEST(ScanTree, ExclusionsAndCancel) {
  TempTree t;
  t.file("Library/CloudStorage/a.bin", 10);
  t.file("Library/CloudStorageOld/b.bin", 20);
  disk::ScanResult r = scan(t.root, {t.path("Library/CloudStorage/")});
  EXPECT_EQ(r.report.total_size, 20u);
  EXPECT_EQ(r.index.dir(t.path("Library/CloudStorage")), nullptr);
  // A root that is excluded, or a scan cancelled before it starts, counts nothing.
  disk::ScanResult none = scan(t.root, {t.root});
  EXPECT_EQ(none.report.total_files + none.report.total_dirs, 0u);
  EXPECT_TRUE(none.index.dirs.empty());
  std::atomic<bool> cancel{true};
  disk::ScanResult cancelled = disk::scan_roots({t.root}, std::nullopt, {}, cancel, nullptr);
  EXPECT_EQ(cancelled.report.total_files, 0u);
  EXPECT_TRUE(cancelled.index.dirs.empty());
  EXPECT_EQ(cancelled.report.ages.size(), 6u);
  // Several roots under a virtual root still get it.
  disk::ScanResult two = disk::scan_roots({t.path("Library"), t.root}, "::computador", {}, cancel, nullptr);
  ASSERT_NE(two.index.dir("::computador"), nullptr);
  EXPECT_EQ(two.index.dir("::computador")->dirs, 2u);
  EXPECT_EQ(two.report.root, "::computador");
  // Its children are the roots, never files.
  std::vector<disk::Node> roots = disk::children_of(two.index, "::computador");
  ASSERT_EQ(roots.size(), 2u);
  EXPECT_TRUE(roots[0].is_dir && roots[1].is_dir);
}

TEST(ScanTree, ProgressEvery5000Files) {
  TempTree t;
  for (int d = 0; d < 5; ++d) {
    t.dir("f" + std::to_string(d));
    int fd = ::open(t.path("f" + std::to_string(d)).c_str(), O_RDONLY | O_DIRECTORY);
    for (int i = 0; i < 2469; ++i) TempTree::write_at(fd, std::to_string(i), 1);
    ::close(fd);
  }
  std::vector<std::pair<std::uint64_t, std::uint64_t>> calls;
  disk::ScanResult r =
      scan(t.root, {}, [&](std::uint64_t files, std::uint64_t bytes, const std::string& folder) {
        calls.emplace_back(files, bytes);
        EXPECT_TRUE(folder.starts_with(t.root + "/f")) << folder;
      });
  EXPECT_EQ(r.report.total_files, 12'345u);
  EXPECT_EQ(calls, (std::vector<std::pair<std::uint64_t, std::uint64_t>>{{5000, 5000}, {10000, 10000}}));
}

// A progress call inside a folder whose small files were summed as a whole carries the bytes
// counted up to that file, in the folder's listing order.
TEST(ScanTree, ProgressBytesInsideASummedFolder) {
  TempTree t;
  // The root's files come first and fill the list of the largest, so the folder's are summed.
  int fd = ::open(t.root.c_str(), O_RDONLY | O_DIRECTORY);
  for (int i = 0; i < 1100; ++i) TempTree::write_at(fd, "r" + std::to_string(i), 2000);
  ::close(fd);
  t.dir("many");
  fd = ::open(t.path("many").c_str(), O_RDONLY | O_DIRECTORY);
  for (int i = 0; i < 6000; ++i) TempTree::write_at(fd, std::to_string(i), i % 7 + 1);
  ::close(fd);
  std::uint64_t expected = 1100 * 2000;
  DIR* d = ::opendir(t.path("many").c_str());
  int taken = 0;
  while (dirent* e = ::readdir(d))
    if (e->d_name[0] != '.' && taken++ < 5000 - 1100) expected += std::stoi(e->d_name) % 7 + 1;
  ::closedir(d);
  std::vector<std::pair<std::uint64_t, std::uint64_t>> calls;
  std::atomic<bool> cancel{false};
  disk::scan_roots(
      {t.root}, std::nullopt, {}, cancel,
      [&](std::uint64_t files, std::uint64_t bytes, const std::string&) { calls.emplace_back(files, bytes); },
      {.threads = 1});
  EXPECT_EQ(calls, (std::vector<std::pair<std::uint64_t, std::uint64_t>>{{5000, expected}}));
}

// Cancelled from the progress call while the walker's threads still list: the walk ends
// without waiting for the rest, and what was counted adds up in every list of the report.
TEST(ScanTree, CancelledMidWalkAddsUp) {
  TempTree t;
  for (int d = 0; d < 60; ++d) {
    const std::string folder = "d" + std::to_string(d % 6) + "/f" + std::to_string(d);
    t.dir(folder);
    int fd = ::open(t.path(folder).c_str(), O_RDONLY | O_DIRECTORY);
    for (int i = 0; i < 400; ++i) TempTree::write_at(fd, std::to_string(i) + (i % 3 ? ".txt" : ".log"), 2);
    ::close(fd);
  }
  std::atomic<bool> cancel{false};
  int calls = 0;
  disk::ScanResult r = disk::scan_roots({t.root}, std::nullopt, {}, cancel,
                                        [&](std::uint64_t, std::uint64_t, const std::string&) {
                                          ++calls;
                                          cancel = true;
                                        },
                                        {.threads = 4});
  EXPECT_GE(calls, 1);
  EXPECT_GE(r.report.total_files, 5000u);
  EXPECT_LT(r.report.total_files, 24'000u);
  std::uint64_t ext_files = 0, ext_bytes = 0, aged = 0;
  for (const disk::Bucket& b : r.report.extensions) {
    ext_files += b.count;
    ext_bytes += b.size;
  }
  for (const disk::Bucket& b : r.report.ages) aged += b.count;
  EXPECT_EQ(ext_files, r.report.total_files);
  EXPECT_EQ(ext_bytes, r.report.total_size);
  EXPECT_EQ(aged, r.report.total_files);
  EXPECT_EQ(r.report.total_size, 2 * r.report.total_files);
  // Each folder is added to its parent once, whichever of the two listings was counted first.
  for (const auto& [path, stat] : r.index.dirs) EXPECT_LE(stat.files, r.report.total_files) << path;
}

// The small files of a folder are summed as a whole while the walk runs, so the lists of the
// largest fill at their own pace: whatever the pace, the figures are those of counting file by
// file, and a small file with many names counts once.
TEST(ScanTree, SummedFoldersCountLikeEachFile) {
  TempTree t;
  // The root's own files are counted before any folder below is listed: 1,050 of 100 bytes,
  // 50 of them logs, fill both lists with entries of 100 bytes. Each folder below then has
  // files just larger, which must enter the lists, small ones, which are summed, and a small
  // log with a name in every folder.
  constexpr std::uint64_t kFolders = 12;
  std::vector<std::uint64_t> sizes, log_sizes;
  auto make = [&](const std::string& rel, std::uint64_t size) {
    t.file(rel, size);
    sizes.push_back(size);
    if (rel.ends_with(".log")) log_sizes.push_back(size);
  };
  for (int i = 0; i < 1050; ++i) make("r" + std::to_string(i) + (i < 50 ? ".log" : ".txt"), 100);
  for (std::uint64_t d = 0; d < kFolders; ++d) {
    const std::string folder = "s" + std::to_string(d) + "/";
    for (int j = 0; j < 10; ++j) make(folder + "a" + std::to_string(j) + ".txt", 101);
    for (int j = 0; j < 5; ++j) make(folder + "b" + std::to_string(j) + ".log", 101);
    for (int j = 0; j < 100; ++j) make(folder + "c" + std::to_string(j) + ".txt", j % 50 + 1);
    for (int j = 0; j < 10; ++j) make(folder + "d" + std::to_string(j) + ".log", j + 1);
  }
  for (std::uint64_t d = 0; d < kFolders; ++d)
    ::link(t.path("s2/d3.log").c_str(), t.path("s" + std::to_string(d) + "/again.log").c_str());
  std::sort(sizes.rbegin(), sizes.rend());
  std::sort(log_sizes.rbegin(), log_sizes.rend());
  const std::uint64_t kFiles = sizes.size();
  const Count c = find_count(t.root);
  ASSERT_EQ(c.files, kFiles);
  for (std::size_t threads : {0, 1, 2}) {
    std::atomic<bool> cancel{false};
    disk::ScanResult r = disk::scan_roots({t.root}, std::nullopt, {}, cancel, nullptr, {.threads = threads});
    EXPECT_EQ(r.report.total_files, c.files) << threads;
    EXPECT_EQ(r.report.total_size, c.size) << threads;
    EXPECT_EQ(r.report.total_alloc, c.alloc) << threads;
    EXPECT_EQ(r.index.dir(t.root)->files, c.files) << threads;
    std::uint64_t ext_files = 0, ext_bytes = 0, aged = 0;
    for (const disk::Bucket& b : r.report.extensions) {
      ext_files += b.count;
      ext_bytes += b.size;
    }
    for (const disk::Bucket& b : r.report.ages) aged += b.count;
    EXPECT_EQ(ext_files, c.files) << threads;
    EXPECT_EQ(ext_bytes, c.size) << threads;
    EXPECT_EQ(aged, c.files) << threads;
    // Exactly the 1000 largest, and the 50 largest of the logs.
    ASSERT_EQ(r.report.largest_files.size(), 1000u) << threads;
    for (std::size_t i = 0; i < 1000; ++i) EXPECT_EQ(r.report.largest_files[i].size, sizes[i]) << threads;
    auto logs = std::find_if(r.report.offenders.begin(), r.report.offenders.end(),
                             [](const disk::Offender& o) { return o.kind == "logs"; });
    ASSERT_NE(logs, r.report.offenders.end()) << threads;
    EXPECT_EQ(logs->count, log_sizes.size()) << threads;
    EXPECT_EQ(logs->size, std::accumulate(log_sizes.begin(), log_sizes.end(), std::uint64_t{0})) << threads;
    ASSERT_EQ(logs->paths.size(), 50u) << threads;
    for (std::size_t i = 0; i < 50; ++i) EXPECT_EQ(logs->paths[i].size, log_sizes[i]) << threads;
  }
}

TEST(ScanTree, LargeFilesAndCategories) {
  TempTree t;
  t.file("a/exact.bin", 1'000'000);
  t.file("a/below.bin", 999'999);
  // node_modules inside node_modules: only the outer folder is listed.
  t.file("web/node_modules/x/lib.js", 15'000'000);
  t.file("web/node_modules/x/node_modules/y/lib.js", 5'000'000);
  // A target inside a target, each beside a Cargo.toml: counted once.
  t.file("rs/Cargo.toml", 1);
  t.file("rs/target/out.bin", 1'000'000);
  t.file("rs/target/sub/Cargo.toml", 1);
  t.file("rs/target/sub/target/out.bin", 2'000'000);
  t.file("logs/app.log", 3'000'000);
  disk::ScanResult r = scan(t.root);
  std::vector<std::string> large;
  for (const auto& f : r.index.files) large.push_back(f.path);
  EXPECT_NE(std::find(large.begin(), large.end(), t.path("a/exact.bin")), large.end());
  EXPECT_EQ(std::find(large.begin(), large.end(), t.path("a/below.bin")), large.end());

  auto offender = [&](const char* kind) -> const disk::Offender* {
    for (const auto& o : r.report.offenders)
      if (o.kind == kind) return &o;
    return nullptr;
  };
  const disk::Offender* dev = offender("devcache");
  ASSERT_NE(dev, nullptr);
  std::vector<std::string> paths;
  for (const auto& p : dev->paths) paths.push_back(p.path);
  EXPECT_EQ(paths, (std::vector<std::string>{t.path("web/node_modules"), t.path("rs/target"),
                                             t.path("rs/target/sub/target")}));
  // Files of the kind: the two under node_modules; the folders' sum counts each byte once.
  EXPECT_EQ(dev->count, 2u);
  EXPECT_EQ(dev->size, 23'000'001u);
  const disk::Offender* logs = offender("logs");
  ASSERT_NE(logs, nullptr);
  EXPECT_EQ(logs->count, 1u);
  EXPECT_EQ(logs->paths.front().path, t.path("logs/app.log"));
  EXPECT_FALSE(logs->paths.front().is_dir);
  EXPECT_EQ(r.report.offenders.front().kind, "devcache");
}

// A folder of the tree bound again inside it: a real mount, counted once.
TEST(ScanTree, BindMountInsideTheTreeCountedOnce) {
  TempTree t;
  t.file("data/photo.jpg", 4'000'000);
  t.file("data/more/a.txt", 100);
  t.dir("view/mnt");
  disk_test::Mounted bind("mount --bind " + t.path("data") + " " + t.path("view/mnt"), t.path("view/mnt"));
  ASSERT_TRUE(bind.ok) << "mount --bind needs root";
  disk::ScanResult r = scan(t.root);
  EXPECT_EQ(r.report.total_files, 2u);
  EXPECT_EQ(r.report.total_size, 4'000'100u);
  EXPECT_EQ(r.index.dir(t.path("view/mnt/more")), nullptr);
  // Scanning the view alone walks the mount: nothing else in that scan shows those files.
  disk::ScanResult view = scan(t.path("view"));
  EXPECT_EQ(view.report.total_size, 4'000'100u);
  EXPECT_NE(view.index.dir(t.path("view/mnt/more")), nullptr);
}

// A root that is a link to a folder is scanned as that folder; a walk told not to follow it
// lists nothing.
TEST(ScanTree, LinkAsRoot) {
  TempTree t;
  t.file("real/a.bin", 10);
  ::symlink(t.path("real").c_str(), t.path("link").c_str());
  EXPECT_EQ(scan(t.path("link")).report.total_size, 10u);
  struct All : disk::WalkFilter {
    void sift(disk::WalkBatch&) override {}
  } all;
  bool failed = false;
  std::uint64_t seen = 0;
  disk::walk(t.path("link"), all,
             [&](disk::WalkBatch& b) {
               failed |= b.failed;
               seen += b.entries.size();
               return true;
             },
             {.follow_root_link = false});
  EXPECT_TRUE(failed);
  EXPECT_EQ(seen, 0u);
}

TEST(ScanTree, EmptyFolderReport) {
  TempTree t;
  disk::ScanResult r = scan(t.root);
  util::Json j = disk::to_json(r.report);
  EXPECT_EQ(j["totalSize"], 0);
  EXPECT_TRUE(j["children"].empty());
  EXPECT_TRUE(j["largestFiles"].empty());
  EXPECT_TRUE(j["offenders"].empty());
  EXPECT_TRUE(j["extensions"].empty());
  EXPECT_EQ(j["ages"].size(), 6u);
  EXPECT_EQ(j["ages"][0].dump(), R"({"name":"Último mês","count":0,"size":0})");
  std::string keys;
  for (auto it = j.begin(); it != j.end(); ++it) keys += it.key() + ",";
  EXPECT_EQ(
      keys,
      "root,totalSize,totalAlloc,totalFiles,totalDirs,skipped,volumeTotal,volumeFree,children,largestFiles,"
      "offenders,extensions,ages,elapsedMs,");
  EXPECT_EQ(j["root"], t.root);
}

}  // namespace
