#pragma once
// Jobs answered on threads of their own, started in the order queued; each answer is a future.
// The queue is finished, not dropped, when it is destroyed: every job queued gets its answer.
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace util {

template <class Job, class Answer>
class WorkQueue {
 public:
  WorkQueue(std::size_t threads, std::function<Answer(Job&)> work) : work_(std::move(work)) {
    for (std::size_t i = 0; i < (threads ? threads : 1); ++i) threads_.emplace_back([this] { run(); });
  }
  ~WorkQueue() {
    {
      std::lock_guard lock(mutex_);
      stop_ = true;
    }
    ready_.notify_all();
    for (auto& t : threads_) t.join();
  }
  WorkQueue(const WorkQueue&) = delete;
  WorkQueue& operator=(const WorkQueue&) = delete;

  std::future<Answer> submit(Job job) {
    std::promise<Answer> answer;
    auto future = answer.get_future();
    {
      std::lock_guard lock(mutex_);
      queue_.emplace_back(std::move(job), std::move(answer));
    }
    ready_.notify_one();
    return future;
  }

 private:
  void run() {
    for (;;) {
      std::unique_lock lock(mutex_);
      ready_.wait(lock, [this] { return stop_ || !queue_.empty(); });
      if (queue_.empty()) return;  // stopped, nothing left
      auto job = std::move(queue_.front());
      queue_.pop_front();
      lock.unlock();
      job.second.set_value(work_(job.first));
    }
  }

  std::function<Answer(Job&)> work_;
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<std::pair<Job, std::promise<Answer>>> queue_;
  bool stop_ = false;
  std::vector<std::thread> threads_;  // last: they start once the rest stands
};

}  // namespace util
