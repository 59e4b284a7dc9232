#include "db/checkpointer.hpp"

#include <sqlite3.h>

#include <chrono>
#include <map>

#include "db/connection.hpp"

namespace db {

std::shared_ptr<Checkpointer> Checkpointer::for_file(const std::string& path) {
  static std::mutex m;
  static std::map<std::string, std::weak_ptr<Checkpointer>> by_path;
  std::lock_guard lock(m);
  auto& slot = by_path[path];
  auto c = slot.lock();
  if (!c) {
    c = std::shared_ptr<Checkpointer>(new Checkpointer(path));
    slot = c;
  }
  return c;
}

Checkpointer::Checkpointer(std::string path)
    : path_(std::move(path)), thread_([this](std::stop_token stop) { run(stop); }) {}

Checkpointer::~Checkpointer() {
  thread_.request_stop();
  wake_.notify_all();
}

void Checkpointer::committed(int pages) {
  pages_ = pages;
  {
    std::lock_guard lock(mutex_);
    held_ = false;
    if (pages < kPages) return;
    due_ = true;
  }
  wake_.notify_one();
}

void Checkpointer::catch_up() {
  if (pages_ < kBoundPages) return;
  std::unique_lock lock(mutex_);
  waiting_ = true;
  due_ = true;
  wake_.notify_one();
  // Bounded: a reader that keeps an old state of the index open holds the checkpoint back.
  caught_up_.wait_for(lock, std::chrono::seconds(3), [&] { return pages_ < kBoundPages; });
  waiting_ = false;
}

void Checkpointer::run(std::stop_token stop) {
  Connection own;
  for (;;) {
    {
      std::unique_lock lock(mutex_);
      if (!wake_.wait(lock, stop, [&] { return due_ && !held_; })) return;
      due_ = false;
    }
    if (!own) {
      // It takes the journal on at its first read: a checkpoint before that has none to copy.
      auto c = Connection::open(path_);
      if (!c || !c->exec("SELECT COUNT(*) FROM sqlite_schema")) continue;  // the next commit asks again
      own = std::move(*c);
    }
    // PASSIVE copies what no reader still needs; passes follow each other while commits come in,
    // until one has copied the whole journal. One that copies nothing more (a reader holds an
    // older state) waits a little; a failure (the disk full) leaves the journal to the next call.
    int last_copied = -1;
    for (int idle = 0; !stop.stop_requested() && idle < 200;) {
      int log = 0, copied = 0;
      if (sqlite3_wal_checkpoint_v2(own.raw(), "main", SQLITE_CHECKPOINT_PASSIVE, &log, &copied) != SQLITE_OK)
        break;
      if (copied >= log) {
        {
          // The next write starts the journal again, unless a pass runs as it begins: a writer
          // waiting to go on gets its next commit before the next pass.
          std::lock_guard lock(mutex_);
          pages_ = 0;
          held_ = waiting_;
        }
        caught_up_.notify_all();
        break;
      }
      if (copied == last_copied) {
        ++idle;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
      last_copied = copied;
    }
  }
}

}  // namespace db
