#include "disk/scan/walker.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <iterator>
#include <memory>
#include <mutex>
#include <thread>

#include "disk/open_dir.hpp"
#include "disk/paths.hpp"
#include "util/unique_fd.hpp"
#include "util/utf8.hpp"

namespace disk {

namespace {

constexpr std::size_t kListBuffer = 64 * 1024;
constexpr std::size_t kMaxBatches = 4096;
constexpr std::size_t kFlushEntries = 2048;

constexpr int kDirFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW;

bool ascii_or_valid(std::string_view s) {
  for (char c : s)
    if (static_cast<unsigned char>(c) >= 0x80) return util::valid_utf8(s);
  return true;
}

std::size_t default_max_open(std::size_t threads) {
  rlimit lim{};
  std::size_t soft = 1024;
  if (::getrlimit(RLIMIT_NOFILE, &lim) == 0 && lim.rlim_cur != RLIM_INFINITY) soft = lim.rlim_cur;
  // Leave room for the program's own descriptors and for one open folder per thread.
  std::size_t room = soft > 2 * threads + 32 ? (soft - 2 * threads - 32) / 2 : 0;
  return std::min<std::size_t>(room, 4096);
}

struct Shared;

// A folder's descriptor, kept while sub-folders wait to be opened relative to it.
struct Handle {
  Handle(int f, std::atomic<std::size_t>& c) : fd(f), count(c) {}
  ~Handle() { count.fetch_sub(1); }
  util::UniqueFd fd;
  std::atomic<std::size_t>& count;
};

struct Job {
  std::shared_ptr<Handle> parent;
  std::string path;
  std::size_t name_at = 0;  // where the last component starts in `path`
};

struct Shared {
  WalkFilter* filter = nullptr;
  std::string root;  // normalized
  int root_fd = -1;  // the root, for sub-folders opened without a parent descriptor
  std::size_t max_open = 0;
  std::atomic<std::size_t> open_handles{0};

  std::mutex work_mutex;
  std::condition_variable work_ready;
  std::vector<Job> stack;   // last in, first out: depth first, so few descriptors wait
  std::size_t pending = 0;  // jobs pushed and not yet finished
  std::atomic<bool> stop{false};

  std::mutex result_mutex;
  std::condition_variable result_ready;
  std::condition_variable result_room;
  std::deque<WalkBatch> results;
  // Batches the reader is done with, freed by the workers that made them: freeing memory of
  // other threads' making is slow, and the reader is the one thread the walk waits on.
  std::vector<std::deque<WalkBatch>> spent;
  std::size_t threads = 0;
  std::size_t exited = 0;
  bool finished = false;
  // Set by the reader once it takes no more: what it was still holding is then freed by the
  // workers together, rather than by the reader alone after the walk.
  bool reader_done = false;
};

int open_job(Shared& s, const Job& job) {
  if (job.parent) {
    std::string name = job.path.substr(job.name_at);
    return ::openat(job.parent->fd.get(), name.c_str(), kDirFlags);
  }
  std::string_view rel = job.path;
  rel.remove_prefix(s.root == "/" ? 1 : s.root.size() + 1);
  return open_pieces(s.root_fd, rel, kDirFlags);
}

void list_entries(int fd, WalkBatch& batch, bool dir_metadata) {
  thread_local std::unique_ptr<char[]> buffer(new char[kListBuffer]);
  while (true) {
    long n = ::syscall(SYS_getdents64, fd, buffer.get(), kListBuffer);
    if (n == 0) return;
    if (n < 0) {
      batch.failed = true;
      return;
    }
    // A listing record is at least 24 bytes: room for this chunk's entries at once.
    batch.entries.reserve(batch.entries.size() + static_cast<std::size_t>(n) / 24);
    for (long at = 0; at < n;) {
      auto* d = reinterpret_cast<dirent64*>(buffer.get() + at);
      at += d->d_reclen;
      std::string_view name(d->d_name);
      if (name == "." || name == "..") continue;
      // Made in place rather than moved in: there is one per name listed.
      WalkEntry& e = batch.entries.emplace_back();
      e.name.assign(name);
      e.text_ok = ascii_or_valid(name);
      if (d->d_type == DT_LNK || (d->d_type == DT_DIR && !dir_metadata)) {
        e.type = d->d_type == DT_LNK ? EntryType::Link : EntryType::Dir;
        continue;
      }
      struct statx sx;  // filled in whole by a call that succeeds
      constexpr unsigned mask =
          STATX_TYPE | STATX_MODE | STATX_NLINK | STATX_INO | STATX_SIZE | STATX_BLOCKS | STATX_MTIME;
      if (::statx(fd, d->d_name, AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT, mask, &sx) != 0) {
        // A folder whose metadata cannot be read is still listed as one; it fails on opening.
        e.type = d->d_type == DT_DIR ? EntryType::Dir : EntryType::Error;
        continue;
      }
      switch (sx.stx_mode & S_IFMT) {
        case S_IFDIR:
          e.type = EntryType::Dir;
          break;
        case S_IFREG:
          e.type = EntryType::File;
          break;
        case S_IFLNK:
          e.type = EntryType::Link;
          break;
        default:
          e.type = EntryType::Other;
          break;
      }
      e.size = sx.stx_size;
      e.blocks = sx.stx_blocks;
      e.nlink = sx.stx_nlink;
      e.ino = sx.stx_ino;
      e.dev = makedev(sx.stx_dev_major, sx.stx_dev_minor);
      e.mtime = sx.stx_mtime.tv_sec;
      e.mount_known = (sx.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) != 0;
      e.mount_root = (sx.stx_attributes & STATX_ATTR_MOUNT_ROOT) != 0;
    }
  }
}

// Lists a folder and filters it. The listing is made in `scratch`, whose memory is kept from
// folder to folder; the batch handed on holds only what the filter kept, in a vector of its
// own size, so the reader frees little and the listing buffer is not made again each time.
// Answers the number of entries listed, kept or not.
std::size_t list_folder(int fd, WalkBatch& batch, WalkFilter& filter, std::vector<WalkEntry>& scratch) {
  scratch.clear();
  batch.entries.swap(scratch);
  list_entries(fd, batch, filter.dir_metadata());
  const std::size_t listed = batch.entries.size();
  batch.fd = fd;
  filter.sift(batch);
  batch.fd = -1;
  std::vector<WalkEntry> kept(std::make_move_iterator(batch.entries.begin()),
                              std::make_move_iterator(batch.entries.end()));
  scratch.swap(batch.entries);
  batch.entries = std::move(kept);
  return listed;
}

// A worker's listed folders, handed to the reader in groups to keep hand-offs few.
struct Outbox {
  std::vector<WalkBatch> batches;
  std::size_t entries = 0;
  std::vector<WalkEntry> scratch;
};

void flush(Shared& s, Outbox& out) {
  if (out.batches.empty()) return;
  std::vector<std::deque<WalkBatch>> spent;
  {
    std::unique_lock lock(s.result_mutex);
    s.result_room.wait(lock, [&] { return s.stop.load() || s.results.size() < kMaxBatches; });
    if (!s.stop.load()) {
      const bool was_empty = s.results.empty();
      for (WalkBatch& b : out.batches) s.results.push_back(std::move(b));
      // The reader takes everything queued at once; it only sleeps on an empty queue.
      if (was_empty) s.result_ready.notify_one();
    }
    spent.swap(s.spent);
  }
  out.batches.clear();
  out.entries = 0;
}

void run_job(Shared& s, Job job, Outbox& out) {
  int fd = open_job(s, job);
  job.parent.reset();  // the parent's descriptor closes once its last sub-folder is open
  WalkBatch batch;
  batch.dir = std::move(job.path);
  batch.dir_text_ok = ascii_or_valid(batch.dir);
  if (fd < 0) {
    batch.failed = true;
    out.entries += 1;
    out.batches.push_back(std::move(batch));
    return;
  }
  // Counted as listed, not as kept: a folder whose files the filter summed holds memory until
  // it is handed on, and the reader should not get a long run of them all at once.
  const std::size_t listed = list_folder(fd, batch, *s.filter, out.scratch);

  std::vector<Job> subs;
  for (const WalkEntry& e : batch.entries) {
    if (e.type != EntryType::Dir) continue;
    Job sub;
    sub.path = join(batch.dir, e.name);
    sub.name_at = sub.path.size() - e.name.size();
    subs.push_back(std::move(sub));
  }
  if (!subs.empty() && s.open_handles.fetch_add(1) < s.max_open) {
    auto handle = std::make_shared<Handle>(fd, s.open_handles);
    for (Job& j : subs) j.parent = handle;
  } else {
    // Past the bound, its sub-folders are opened from the root, piece by piece.
    if (!subs.empty()) s.open_handles.fetch_sub(1);
    ::close(fd);
  }
  // Sub-folders first, so idle threads have work while this batch waits for the reader.
  if (!subs.empty()) {
    std::lock_guard lock(s.work_mutex);
    s.pending += subs.size();
    // Reversed, so the first listed comes off the stack first.
    for (auto it = subs.rbegin(); it != subs.rend(); ++it) s.stack.push_back(std::move(*it));
    if (subs.size() == 1)
      s.work_ready.notify_one();
    else
      s.work_ready.notify_all();
  }
  out.entries += listed + 1;
  out.batches.push_back(std::move(batch));
}

void worker(Shared& s) {
  Outbox out;
  while (true) {
    Job job;
    {
      std::unique_lock lock(s.work_mutex);
      if (s.stack.empty() && !out.batches.empty()) {
        lock.unlock();
        flush(s, out);
        lock.lock();
      }
      s.work_ready.wait(lock, [&] { return s.stop.load() || !s.stack.empty() || s.pending == 0; });
      if (s.stop.load() || s.stack.empty()) break;
      job = std::move(s.stack.back());
      s.stack.pop_back();
    }
    run_job(s, std::move(job), out);
    if (out.entries >= kFlushEntries) flush(s, out);
    std::lock_guard lock(s.work_mutex);
    if (--s.pending == 0) s.work_ready.notify_all();
  }
  flush(s, out);
  // The walk has ended for the reader once every worker has handed on all it listed.
  std::unique_lock lock(s.result_mutex);
  if (++s.exited == s.threads) {
    s.finished = true;
    s.result_ready.notify_all();
  }
  s.result_room.wait(lock, [&] { return s.reader_done; });
  while (!s.spent.empty()) {
    std::deque<WalkBatch> mine = std::move(s.spent.back());
    s.spent.pop_back();
    lock.unlock();
    mine.clear();
    lock.lock();
  }
}

}  // namespace

void walk(const std::string& root_path, WalkFilter& filter, const std::function<bool(WalkBatch&)>& take,
          const WalkOptions& options) {
  Shared s;
  s.filter = &filter;
  s.root = normalize(root_path);
  std::size_t threads = options.threads ? options.threads : std::max(1u, std::thread::hardware_concurrency());
  s.max_open = options.max_open ? options.max_open : default_max_open(threads);
  s.threads = threads;

  util::UniqueFd root_fd(open_folder(s.root, options.follow_root_link));
  s.root_fd = root_fd.get();

  WalkBatch first;
  first.dir = s.root;
  first.dir_text_ok = ascii_or_valid(first.dir);
  if (!root_fd) {
    first.failed = true;
    take(first);
    return;
  }
  {
    std::vector<WalkEntry> scratch;
    list_folder(s.root_fd, first, filter, scratch);
  }
  for (const WalkEntry& e : first.entries) {
    if (e.type != EntryType::Dir) continue;
    Job sub;
    sub.path = join(s.root, e.name);
    sub.name_at = sub.path.size() - e.name.size();
    s.stack.push_back(std::move(sub));
  }
  std::reverse(s.stack.begin(), s.stack.end());
  s.pending = s.stack.size();
  if (!take(first)) return;
  if (s.pending == 0) return;

  std::vector<std::thread> pool;
  pool.reserve(threads);
  for (std::size_t i = 0; i < threads; ++i)
    pool.emplace_back([&s] {
      ::pthread_setname_np(::pthread_self(), "disk-walk");
      worker(s);
    });

  bool go_on = true;
  std::deque<WalkBatch> taken;
  while (go_on) {
    {
      std::unique_lock lock(s.result_mutex);
      s.result_ready.wait(lock, [&] { return !s.results.empty() || s.finished; });
      if (s.results.empty()) break;
      const bool was_full = s.results.size() >= kMaxBatches;
      if (!taken.empty()) s.spent.push_back(std::move(taken));
      taken.clear();
      taken.swap(s.results);
      if (was_full) s.result_room.notify_all();
    }
    for (WalkBatch& batch : taken)
      if (go_on) go_on = take(batch);
  }
  {
    std::scoped_lock lock(s.work_mutex, s.result_mutex);
    s.stop.store(true);
    s.reader_done = true;
    for (WalkBatch& b : s.results) taken.push_back(std::move(b));
    s.results.clear();
    // In shares, so each worker frees a part.
    const std::size_t share = std::max<std::size_t>(64, taken.size() / threads + 1);
    while (!taken.empty()) {
      std::deque<WalkBatch> part;
      while (!taken.empty() && part.size() < share) {
        part.push_back(std::move(taken.front()));
        taken.pop_front();
      }
      s.spent.push_back(std::move(part));
    }
    s.work_ready.notify_all();
    s.result_room.notify_all();
  }
  for (std::thread& t : pool) t.join();
}

}  // namespace disk
