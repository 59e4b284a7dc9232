/*
 * Hands written copies to a work queue for checking and gathers the answers later, or checks them
 * on the spot when there is no checker.
 */
#include "jobs/attachments/copy_checker.hpp"

namespace jobs {

CopyChecker::CopyChecker(std::size_t threads)
    : queue_(threads, [](UncheckedCopy& copy) { return check_copy(std::move(copy)); }) {}

std::future<util::Result<void>> CopyChecker::check(UncheckedCopy copy) {
  return queue_.submit(std::move(copy));
}

util::Result<std::filesystem::path> CopyWriter::write(const std::filesystem::path& folder,
                                                      std::string_view name, std::string_view bytes) {
  if (!checker) return write_verified(folder, name, bytes, pending, same);
  auto copy = write_copy(folder, name, bytes, pending, same);
  if (!copy) return util::fail(copy.error());
  // Taken before the copy is moved into the queue; returning it does not mean the check has
  // passed.
  std::filesystem::path path = copy->path;
  checks.push_back(checker->check(std::move(*copy)));
  return path;
}

util::Result<void> all_checked(CopyChecks& checks) {
  util::Result<void> first;
  for (auto& c : checks) {
    auto r = c.get();
    if (!r && first) first = std::move(r);
  }
  // A future gives its answer only once, so the spent ones must go before another call.
  checks.clear();
  return first;
}

}  // namespace jobs
