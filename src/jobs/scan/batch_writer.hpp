#pragma once
// Writes the batches of one folder into the index on a thread of its own, in the order they were
// fetched, so that decoding and writing a batch overlap the fetch of the next ones on the wire.
// Decoding the summaries costs more than writing them: it runs on threads of its own beside.
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "db/locked.hpp"
#include "db/mail_rows.hpp"
#include "imap_src/reply.hpp"
#include "jobs/scan/message_sink.hpp"
#include "jobs/scan/scan_summary.hpp"
#include "util/error.hpp"

namespace jobs {

// One batch of new summaries on its way to the index: full FETCH responses still to decode
// (they point into `buffer`), then rows already made (light ones, or a batch read again), and
// what reading it counted (partial, skipped, errors).
struct FetchedBatch {
  std::shared_ptr<const imap_src::ReplyBuffer> buffer;
  std::vector<imap_src::FetchMessage> full;
  std::vector<db::MessageRow> rows;
  ScanSummary counts;
};

// The full rows, then the others.
std::vector<db::MessageRow> decode(FetchedBatch& batch);

class BatchWriter {
 public:
  struct Target {
    db::Locked& db;
    MessageSink& sink;
    const std::string& account_id;
    const std::string& folder;
  };
  // `written` is told the number of batches committed so far, after each commit. Until finish(),
  // `summary` belongs to the writer: it adds each batch's rows and counts just before writing it.
  BatchWriter(Target target, std::atomic<bool>& cancel, ScanSummary& summary,
              std::function<void(std::size_t batches)> written);
  ~BatchWriter();
  BatchWriter(const BatchWriter&) = delete;
  BatchWriter& operator=(const BatchWriter&) = delete;

  // Queues a batch; waits while enough are queued already, which bounds the memory they hold.
  void push(FetchedBatch batch);
  // A write failed or the cancel flag was seen before a batch: later batches are dropped unread.
  bool stopped() const { return stopped_.load(); }
  // Waits until every batch is written or dropped; the write's error when one failed.
  std::optional<util::Error> finish();

 private:
  // A batch and its rows once a decoder has made them.
  struct Slot {
    FetchedBatch batch;
    std::vector<db::MessageRow> rows;
    std::optional<util::Error> failed;  // the decoding threw
    bool decoded = false;
  };
  void run();
  void decode_loop();
  void write(Slot& slot);

  Target target_;
  std::atomic<bool>& cancel_;
  ScanSummary& summary_;
  std::function<void(std::size_t)> written_;
  std::size_t committed_ = 0;
  std::optional<util::Error> error_;
  std::atomic<bool> stopped_{false};

  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::shared_ptr<Slot>> queue_;      // in fetch order, for the writer
  std::deque<std::shared_ptr<Slot>> to_decode_;  // for the decoders
  bool closing_ = false;
  std::vector<std::thread> decoders_;
  std::thread thread_;
};

}  // namespace jobs
