#pragma once
// Frees the single-job slot (the busy flag a job command or a rule run claims) when it goes out of
// scope, so that no way out of the work (a failure, an exception) keeps the slot taken.
#include <atomic>

namespace jobs {

class SlotRelease {
 public:
  // Null: the work claimed no slot, there is nothing to free.
  explicit SlotRelease(std::atomic<bool>* busy) : busy_(busy) {}
  SlotRelease(const SlotRelease&) = delete;
  SlotRelease& operator=(const SlotRelease&) = delete;
  ~SlotRelease() {
    if (busy_) busy_->store(false);
  }

 private:
  std::atomic<bool>* busy_;
};

}  // namespace jobs
