#pragma once
// A small pool of std::jthread workers. It starts threads as work arrives, up to its limit, and
// queues what finds no free thread. Destruction runs what is queued, then joins.
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace app {

class ThreadPool {
 public:
  explicit ThreadPool(std::size_t max_threads);
  ~ThreadPool();
  ThreadPool(const ThreadPool&) = delete;
  ThreadPool& operator=(const ThreadPool&) = delete;

  // Any thread may submit; must not be called once destruction has begun.
  void submit(std::function<void()> work);

 private:
  void loop(std::stop_token stop);

  const std::size_t max_threads_;
  std::mutex mutex_;
  std::condition_variable_any ready_;
  std::deque<std::function<void()>> queue_;
  std::size_t idle_ = 0;
  std::vector<std::jthread> threads_;  // last: stopped and joined before the rest goes
};

}  // namespace app
