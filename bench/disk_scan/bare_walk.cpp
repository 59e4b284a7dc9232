/*
 * Walks a directory tree in parallel and adds up its entries and the sizes of its regular files.
 * Worker threads share one stack of folders: each pops a path, lists it without holding the lock,
 * and pushes the subfolders it found. The walk ends when no folder is queued or being listed.
 */
#include "bare_walk.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string_view>
#include <thread>
#include <vector>

namespace bench {

namespace {

struct Work {
  std::mutex mutex;
  std::condition_variable ready;
  std::vector<std::string> stack;
  // Folders queued plus folders being listed, guarded by the mutex; an empty stack alone does not
  // mean the walk is over.
  std::size_t pending = 0;
  std::atomic<std::uint64_t> entries{0};
  std::atomic<std::uint64_t> bytes{0};
};

void list(Work& w, const std::string& dir) {
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // A folder that cannot be opened adds nothing, and the caller still counts it as finished.
  if (fd < 0) return;
  thread_local std::vector<char> buf(64 * 1024);
  std::vector<std::string> subs;
  std::uint64_t n_entries = 0, n_bytes = 0;
  while (true) {
    long n = ::syscall(SYS_getdents64, fd, buf.data(), buf.size());
    if (n <= 0) break;
    for (long at = 0; at < n;) {
      auto* d = reinterpret_cast<dirent64*>(buf.data() + at);
      at += d->d_reclen;
      std::string_view name(d->d_name);
      if (name == "." || name == "..") continue;
      struct statx sx;
      if (::statx(fd, d->d_name, AT_SYMLINK_NOFOLLOW, STATX_TYPE | STATX_SIZE | STATX_BLOCKS, &sx) != 0)
        continue;
      ++n_entries;
      if (S_ISDIR(sx.stx_mode))
        subs.push_back(dir + "/" + std::string(name));
      else if (S_ISREG(sx.stx_mode))
        n_bytes += sx.stx_size;
    }
  }
  ::close(fd);
  w.entries += n_entries;
  w.bytes += n_bytes;
  if (subs.empty()) return;
  std::lock_guard lock(w.mutex);
  // Raised before the caller takes off the parent, so the count cannot reach zero early: a root
  // with three subfolders goes 1, 4, 3.
  w.pending += subs.size();
  for (auto& s : subs) w.stack.push_back(std::move(s));
  w.ready.notify_all();
}

}  // namespace

BareTotals bare_walk(const std::string& root) {
  Work w;
  w.stack.push_back(root);
  w.pending = 1;
  std::vector<std::thread> pool;
  for (unsigned i = 0; i < std::max(1u, std::thread::hardware_concurrency()); ++i)
    pool.emplace_back([&w] {
      while (true) {
        std::string dir;
        {
          std::unique_lock lock(w.mutex);
          w.ready.wait(lock, [&] { return !w.stack.empty() || w.pending == 0; });
          if (w.stack.empty()) return;
          dir = std::move(w.stack.back());
          w.stack.pop_back();
        }
        list(w, dir);
        std::lock_guard lock(w.mutex);
        // The last folder done wakes the idle workers so that they can return.
        if (--w.pending == 0) w.ready.notify_all();
      }
    });
  for (auto& t : pool) t.join();
  return {w.entries.load(), w.bytes.load()};
}

}  // namespace bench
