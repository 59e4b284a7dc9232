#pragma once
// What an index still needs after apply_schema, done off the window's thread: the conversion of a
// file written by an earlier build (its rows counted into the kept totals, step by step) and the
// order indexes a conversion or a stopped first scan left out.
#include <cstdint>
#include <functional>
#include <memory>

#include "db/connection.hpp"
#include "db/locked.hpp"
#include "util/error.hpp"

namespace db {

struct UpkeepOptions {
  // Rows per conversion step; 0 sizes the steps so that each holds the index lock some 20 ms.
  std::int64_t rows_per_step = 0;
  // Called after each step, outside the lock (tests look at the index there).
  std::function<void()> after_step;
};

struct UpkeepStats {
  int steps = 0;
  double longest_step_ms = 0;  // the longest time a step held the index lock
};

// Whether the index needs finish_index.
util::Result<bool> upkeep_needed(Connection& conn);

// Converts the index in steps (each under the lock, through a connection of its own), lets the
// index's connection write again, then builds the missing order indexes outside the lock. Until
// the last step the reads of kept totals and the writes of rows fail with kIndexConverting. A stop
// at any point leaves a file that the next start converts on from there.
util::Result<UpkeepStats> finish_index(Locked& db, const UpkeepOptions& options = {});

// finish_index on a thread of its own; `done` is called there with its result.
void finish_index_in_background(std::shared_ptr<Locked> db, std::function<void(util::Result<void>)> done,
                                UpkeepOptions options = {});

}  // namespace db
