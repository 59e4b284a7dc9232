/*
 * Brings an index up to date while other commands keep using it. finish_index takes the lock
 * briefly to read the state, again for each conversion step, and once more to ask about order
 * indexes, releasing it in between. Two connections share the file: the steps write through a
 * private one, while the locked one stays guarded until the last step.
 */
#include "db/index_upkeep.hpp"

#include <algorithm>
#include <chrono>
#include <thread>

#include "db/kept_conversion.hpp"
#include "db/message_batch.hpp"
#include "db/order_indexes.hpp"
#include "db/schema.hpp"

namespace db {

namespace {

using Clock = std::chrono::steady_clock;

// A step of about this long keeps the window's commands waiting no longer than a frame or two.
constexpr double kStepTargetMs = 20;
// Doubling from 2000, fast steps reach the ceiling in four: 4000, 8000, 16000, then 20000 instead
// of 32000.
constexpr std::int64_t kFirstStepRows = 2000, kMinStepRows = 100, kMaxStepRows = 20000;

}  // namespace

util::Result<bool> upkeep_needed(Connection& conn) {
  auto pending = conversion_pending(conn);
  if (!pending) return util::fail(pending.error());
  if (*pending) return true;
  return order_indexes_missing(conn);
}

util::Result<UpkeepStats> finish_index(Locked& db, const UpkeepOptions& options) {
  UpkeepStats stats;
  std::string path;
  bool pending = false;
  {
    auto conn = db.lock();
    path = conn->filename();
    auto p = conversion_pending(*conn);
    if (!p) return util::fail(p.error());
    pending = *p;
  }
  if (pending) {
    // Its own connection: the index's one refuses these writes until the conversion ends.
    auto own = Connection::open(path);
    if (!own) return util::fail(own.error());
    if (auto r = apply_writer_settings(*own); !r) return util::fail(r.error());
    std::int64_t rows = options.rows_per_step ? options.rows_per_step : kFirstStepRows;
    for (;;) {
      ConversionStep step;
      double ms = 0;
      {
        // The step writes through the other connection, but holding the lock keeps commands out
        // during its transaction. The clock starts once the lock is held, so waiting for it does
        // not count.
        auto conn = db.lock();
        const auto t0 = Clock::now();
        auto s = convert_step(*own, rows);
        if (!s) return util::fail(s.error());
        step = *s;
        // The guard is made of temporary triggers, which only their own connection can drop. Doing
        // it under the same lock means no command finds the conversion ended but its writes still
        // refused.
        if (step == ConversionStep::done)
          if (auto r = end_write_guard(*conn); !r) return util::fail(r.error());
        ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
      }
      ++stats.steps;
      stats.longest_step_ms = std::max(stats.longest_step_ms, ms);
      if (options.after_step) options.after_step();
      if (step == ConversionStep::done) break;
      if (!options.rows_per_step) {
        // At 2000 rows, a step of 8 ms leads to 4000 and one of 50 ms to 1000; from 10 to 40 ms
        // the size stays.
        if (ms < kStepTargetMs / 2) rows = std::min(rows * 2, kMaxStepRows);
        if (ms > kStepTargetMs * 2) rows = std::max(rows / 2, kMinStepRows);
      }
      own->let_checkpoint_catch_up();
      // A mutex is not fair: taken again at once, it would keep the window's commands waiting.
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  bool missing = false;
  {
    auto m = db.with(order_indexes_missing);
    if (!m) return util::fail(m.error());
    missing = *m;
  }
  if (missing)
    if (auto r = build_order_indexes(path); !r) return util::fail(r.error());
  return stats;
}

void finish_index_in_background(std::shared_ptr<Locked> db, std::function<void(util::Result<void>)> done,
                                UpkeepOptions options) {
  // The thread holds its own share of db, so the index outlives a caller that lets go of it first.
  std::thread([db = std::move(db), done = std::move(done), options = std::move(options)] {
    auto r = finish_index(*db, options);
    done(r ? util::Result<void>{} : util::fail(r.error()));
  }).detach();
}

}  // namespace db
