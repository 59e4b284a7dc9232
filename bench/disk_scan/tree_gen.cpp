/*
 * Builds a reproducible tree of filler files on disk and skips the work when a finished tree of
 * the same size is already there. ensure_tree works out the entry count, compares it with a marker
 * file, and on a mismatch clears the root and rebuilds. Threads share an atomic counter to claim
 * first-level folders for make_top; once they have joined, make_wide adds one large flat folder.
 * The marker is written last, so an interrupted build starts over on the next run.
 */
#include "tree_gen.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <thread>
#include <vector>

namespace bench {

namespace {

const char* const kExtensions[] = {".txt", ".jpg", ".log", ".js", ".pdf", ".zip", "", ".mp4", ".json", ".c"};

void make_top(const std::string& root, int t, const TreeShape& shape) {
  std::string top = root + "/t" + std::to_string(t);
  ::mkdir(top.c_str(), 0755);
  std::string buf(4096, 'x');
  for (int l = 0; l < shape.leaves; ++l) {
    // Some folders carry category names, so the scan's category work is part of the run.
    std::string leaf = top + (l % 50 == 0 ? "/node_modules" + std::to_string(l) : "/l" + std::to_string(l));
    ::mkdir(leaf.c_str(), 0755);
    int dfd = ::open(leaf.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    for (int f = 0; f < shape.files; ++f) {
      // The sum rotates the extensions across folders: t=3, l=4, f=5 gives index 2, ".log". Index
      // 6 gives a name with no extension.
      std::string name = "f" + std::to_string(f) + kExtensions[(t + l + f) % 10];
      int fd = ::openat(dfd, name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
      // Sizes depend only on the indexes, so a rebuilt tree matches the old one. The remainder
      // stays below 4000, within the 4096-byte buffer: t=1, l=0, f=0 gives 3919.
      std::size_t size = static_cast<std::size_t>((t * 7919 + l * 104729 + f * 1299709) % 4000);
      if (fd >= 0) {
        if (size && ::write(fd, buf.data(), size) < 0) std::perror("write");
        ::close(fd);
      }
    }
    ::close(dfd);
  }
}

void make_wide(const std::string& root, const TreeShape& shape) {
  std::string wide = root + "/wide";
  ::mkdir(wide.c_str(), 0755);
  int dfd = ::open(wide.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  std::string buf(8000, 'x');
  for (int f = 0; f < shape.wide; ++f) {
    std::string name = "w" + std::to_string(f) + kExtensions[f % 10];
    int fd = ::openat(dfd, name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    std::size_t size = static_cast<std::size_t>((f * 1299709) % 8000);
    if (fd >= 0) {
      if (size && ::write(fd, buf.data(), size) < 0) std::perror("write");
      ::close(fd);
    }
  }
  ::close(dfd);
}

}  // namespace

std::uint64_t ensure_tree(const std::string& root, const TreeShape& shape) {
  // The defaults give 100 * (1 + 500 * 20) = 1,000,100 entries, plus the wide folder and its
  // 10,000 files: 1,010,101. The root and the marker are not counted.
  const std::uint64_t entries = static_cast<std::uint64_t>(shape.top) *
                                    (1 + shape.leaves * (1 + static_cast<std::uint64_t>(shape.files))) +
                                1 + static_cast<std::uint64_t>(shape.wide);
  // The marker holds the count, so a tree of another shape is made again.
  const std::string done = root + "/.complete";
  std::uint64_t made = 0;
  if (std::ifstream(done) >> made && made == entries) return entries;
  std::filesystem::remove_all(root);
  std::filesystem::create_directories(root);
  std::fprintf(stderr, "making the tree of %llu entries under %s (once)\n",
               static_cast<unsigned long long>(entries), root.c_str());
  std::atomic<int> next{0};
  std::vector<std::thread> pool;
  for (unsigned i = 0; i < std::max(1u, std::thread::hardware_concurrency()); ++i)
    pool.emplace_back([&] {
      // The atomic increment gives each index to exactly one thread, so no two threads write in
      // the same first-level folder.
      for (int t; (t = next++) < shape.top;) make_top(root, t, shape);
    });
  for (auto& th : pool) th.join();
  make_wide(root, shape);
  std::ofstream(done) << entries << "\n";
  return entries;
}

}  // namespace bench
