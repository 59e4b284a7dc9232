#pragma once
// Checkpoints of the index's write-ahead journal, run beside the writers rather than inside them.
// SQLite's automatic checkpoint runs in the commit that crosses its threshold, with the index lock
// held: one batch or removal step now and then kept the window waiting 0.2-0.7 s for the copy and
// its syncs. Here a commit only says how long the journal is; a thread of the process copies it
// into the file with PASSIVE checkpoints on a connection of its own, which neither wait for nor
// block the readers and the writers.
//
// The journal starts again from its beginning only when a write begins after a checkpoint has
// caught up with the last commit, which a checkpoint beside a writer that commits without pause
// never does. So a writer that writes step after step calls catch_up() between its steps, with the
// index lock released: past a bound it waits there until the thread has caught up.
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace db {

class Checkpointer {
 public:
  // The one checkpointer of the index file at `path` in this process.
  static std::shared_ptr<Checkpointer> for_file(const std::string& path);
  ~Checkpointer();
  Checkpointer(const Checkpointer&) = delete;
  Checkpointer& operator=(const Checkpointer&) = delete;

  // After a commit that left `pages` pages in the journal (SQLite's WAL hook, on the committing
  // thread): the thread checkpoints once they are many.
  void committed(int pages);
  // Past the bound, waits (at most a few seconds) until the thread has caught up.
  void catch_up();

  // Journal pages (of 4 kB) above which the thread checkpoints, and the bound of the journal.
  static constexpr int kPages = 2048, kBoundPages = 16384;

 private:
  explicit Checkpointer(std::string path);
  void run(std::stop_token stop);

  std::string path_;
  std::atomic<int> pages_{0};
  std::mutex mutex_;
  std::condition_variable_any wake_;
  std::condition_variable caught_up_;
  bool due_ = false;
  bool waiting_ = false;  // a writer waits in catch_up()
  bool held_ = false;     // no pass until the next commit
  std::jthread thread_;
};

}  // namespace db
