#include "jobs/scan/batch_writer.hpp"

#include <exception>
#include <stdexcept>

#include "imap_src/summary_from_fetch.hpp"
#include "jobs/scan/summary_rows.hpp"

namespace jobs {
namespace {

// Enough for the batches of one pipelined group to wait while the next group is on the wire.
constexpr std::size_t kMaxQueued = 16;
// With two, decoding keeps up with the writes and with a fast server's wire.
constexpr std::size_t kDecoders = 2;

}  // namespace

std::vector<db::MessageRow> decode(FetchedBatch& batch) {
  std::vector<db::MessageRow> rows;
  rows.reserve(batch.full.size() + batch.rows.size());
  for (const auto& m : batch.full)
    if (auto row = imap_src::summary_from_fetch(m)) rows.push_back(to_row(std::move(*row)));
  std::move(batch.rows.begin(), batch.rows.end(), std::back_inserter(rows));
  return rows;
}

BatchWriter::BatchWriter(Target target, std::atomic<bool>& cancel, ScanSummary& summary,
                         std::function<void(std::size_t)> written)
    : target_(target), cancel_(cancel), summary_(summary), written_(std::move(written)) {
  for (std::size_t i = 0; i < kDecoders; ++i) decoders_.emplace_back([this] { decode_loop(); });
  thread_ = std::thread([this] { run(); });
}

BatchWriter::~BatchWriter() { finish(); }

void BatchWriter::push(FetchedBatch batch) {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] { return queue_.size() < kMaxQueued; });
  auto slot = std::make_shared<Slot>();
  slot->batch = std::move(batch);
  queue_.push_back(slot);
  to_decode_.push_back(std::move(slot));
  changed_.notify_all();
}

std::optional<util::Error> BatchWriter::finish() {
  if (thread_.joinable()) {
    {
      std::lock_guard lock(mutex_);
      closing_ = true;
      changed_.notify_all();
    }
    thread_.join();
    for (auto& d : decoders_) d.join();
  }
  return error_;
}

void BatchWriter::decode_loop() {
  for (;;) {
    std::shared_ptr<Slot> slot;
    {
      std::unique_lock lock(mutex_);
      changed_.wait(lock, [&] { return closing_ || !to_decode_.empty(); });
      if (to_decode_.empty()) return;
      slot = std::move(to_decode_.front());
      to_decode_.pop_front();
    }
    std::vector<db::MessageRow> rows;
    std::optional<util::Error> failed;
    try {
      if (!stopped_) rows = decode(slot->batch);  // a stopped writer drops it unread anyway
    } catch (const std::exception& e) {
      failed = util::Error(e.what());
    }
    std::lock_guard lock(mutex_);
    slot->rows = std::move(rows);
    slot->failed = std::move(failed);
    slot->decoded = true;
    changed_.notify_all();
  }
}

void BatchWriter::run() {
  for (;;) {
    std::shared_ptr<Slot> slot;
    {
      std::unique_lock lock(mutex_);
      changed_.wait(
          lock, [&] { return (closing_ && queue_.empty()) || (!queue_.empty() && queue_.front()->decoded); });
      if (queue_.empty()) return;
      slot = std::move(queue_.front());
      queue_.pop_front();
      changed_.notify_all();
    }
    // The cancel flag is honoured before each batch: what was fetched after it is not written.
    if (!stopped_ && cancel_.load()) stopped_ = true;
    if (stopped_) continue;
    try {
      write(*slot);
    } catch (const std::exception& e) {
      error_ = util::Error(e.what());
      stopped_ = true;
    }
  }
}

void BatchWriter::write(Slot& slot) {
  if (slot.failed) throw std::runtime_error(slot.failed->text());
  summary_.new_messages += slot.rows.size();
  add_counts(summary_, std::move(slot.batch.counts));
  auto r = target_.db.with([&](db::Connection& c) {
    return target_.sink.write(c, target_.account_id, target_.folder, slot.rows);
  });
  // Batch after batch, the journal's checkpoint gets a moment to catch up (outside the lock).
  target_.db.let_checkpoint_catch_up();
  if (!r) {
    error_ = r.error();
    stopped_ = true;
    return;
  }
  written_(++committed_);
}

}  // namespace jobs
