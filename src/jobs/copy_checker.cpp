/*
 * Checks written copies on worker threads, so that the writing can go on while earlier copies are
 * verified. CopyWriter::write queues each copy with check and keeps the future; without a checker
 * it verifies in place. all_checked then gathers the answers.
 */
#include "jobs/copy_checker.hpp"

#include <algorithm>

namespace jobs {

CopyChecker::CopyChecker(std::size_t threads) {
  for (std::size_t i = 0; i < std::max<std::size_t>(1, threads); ++i)
    threads_.emplace_back([this] { work(); });
}

// The workers empty the queue before they end, so each future handed out gets its answer; the
// destructor blocks until then.
CopyChecker::~CopyChecker() {
  {
    std::lock_guard lock(mutex_);
    // Set under the mutex, or a worker between testing the condition and going to sleep would miss
    // the wake-up.
    stop_ = true;
  }
  ready_.notify_all();
  for (auto& t : threads_) t.join();
}

std::future<util::Result<void>> CopyChecker::check(UncheckedCopy copy) {
  std::promise<util::Result<void>> answer;
  auto future = answer.get_future();
  {
    std::lock_guard lock(mutex_);
    queue_.emplace_back(std::move(copy), std::move(answer));
  }
  ready_.notify_one();
  return future;
}

void CopyChecker::work() {
  for (;;) {
    std::unique_lock lock(mutex_);
    ready_.wait(lock, [this] { return stop_ || !queue_.empty(); });
    if (queue_.empty()) return;  // stopped, nothing left
    auto job = std::move(queue_.front());
    queue_.pop_front();
    // Released before the check, so other workers can take jobs and callers can queue while this
    // one runs.
    lock.unlock();
    job.second.set_value(check_copy(std::move(job.first)));
  }
}

util::Result<std::filesystem::path> CopyWriter::write(const std::filesystem::path& folder,
                                                      std::string_view name, std::string_view bytes) {
  if (!checker) return write_verified(folder, name, bytes, pending, same);
  auto copy = write_copy(folder, name, bytes, pending, same);
  if (!copy) return util::fail(copy.error());
  // Taken out before the copy is moved into the queue.
  std::filesystem::path path = copy->path;
  checks.push_back(checker->check(std::move(*copy)));
  return path;
}

util::Result<void> all_checked(CopyChecks& checks) {
  util::Result<void> first;
  for (auto& c : checks) {
    auto r = c.get();
    // A failure does not stop the loop: the remaining checks are still waited for. The failure
    // kept is the first in queue order, not in time.
    if (!r && first) first = std::move(r);
  }
  checks.clear();
  return first;
}

}  // namespace jobs
