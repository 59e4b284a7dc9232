/*
 * Runs submitted functions on worker threads that share one queue, one idle count and one mutex.
 */
#include "app/thread_pool.hpp"

namespace app {

ThreadPool::ThreadPool(std::size_t max_threads) : max_threads_(max_threads == 0 ? 1 : max_threads) {}

ThreadPool::~ThreadPool() {
  // Every worker is told to stop before the first join, so they drain the queue together.
  for (auto& t : threads_) t.request_stop();
  for (auto& t : threads_) t.join();
}

void ThreadPool::submit(std::function<void()> work) {
  std::lock_guard lock(mutex_);
  queue_.push_back(std::move(work));
  // With one idle worker and two queued items, 1 < 2 starts another thread.
  if (idle_ < queue_.size() && threads_.size() < max_threads_)
    threads_.emplace_back([this](std::stop_token st) { loop(st); });
  ready_.notify_one();
}

void ThreadPool::loop(std::stop_token stop) {
  std::unique_lock lock(mutex_);
  for (;;) {
    ++idle_;
    // Wakes for work, or for the stop request; queued work still runs after a stop.
    ready_.wait(lock, stop, [this] { return !queue_.empty(); });
    --idle_;
    if (queue_.empty()) return;
    auto work = std::move(queue_.front());
    queue_.pop_front();
    // The lock is released while the work runs, so others can take items and the work itself may
    // submit.
    lock.unlock();
    work();
    lock.lock();
  }
}

}  // namespace app
