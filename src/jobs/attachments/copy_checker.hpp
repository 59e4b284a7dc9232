#pragma once
// Checks written copies (fsync, read back, compare) on a thread of its own, so that a run's
// flushes go on while it talks to the server. A copy counts only once its check has answered.
#include <future>
#include <vector>

#include "jobs/write_verified.hpp"
#include "util/work_queue.hpp"

namespace jobs {

class CopyChecker {
 public:
  // `threads` checks at once: the file system groups flushes that wait side by side into one
  // journal commit, so a batch of small copies costs a few commits rather than one each.
  explicit CopyChecker(std::size_t threads = 1);  // destroyed, it finishes the checks queued

  // jobs::check_copy of `copy`, started in the order queued.
  std::future<util::Result<void>> check(UncheckedCopy copy);

 private:
  util::WorkQueue<UncheckedCopy, util::Result<void>> queue_;
};

using CopyChecks = std::vector<std::future<util::Result<void>>>;

// Writes the copies of one message: each is checked on `checker` when there is one (its answer
// kept in `checks`, see all_checked), else before write answers.
struct CopyWriter {
  FolderFlush& pending;
  CopyChecker* checker;
  CopyChecks& checks;
  SameBytes same;

  util::Result<std::filesystem::path> write(const std::filesystem::path& folder, std::string_view name,
                                            std::string_view bytes);
};

// Waits for every check of `checks` and forgets them; the first failure, if any.
util::Result<void> all_checked(CopyChecks& checks);

}  // namespace jobs
