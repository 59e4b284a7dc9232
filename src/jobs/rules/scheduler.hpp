#pragma once
// The rule scheduler: a minute after start-up and then five minutes after each pass, it runs
// every due automatic rule itself and announces each due manual rule once.
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <set>
#include <string>

#include "db/locked.hpp"
#include "jobs/event_sink.hpp"
#include "jobs/rules/rule_run.hpp"

namespace jobs {

// What the scheduler shares with the commands: the index, the single-job slot and the cancel
// flag, and where the attachment runs put their backups.
struct SchedulerShared {
  std::shared_ptr<db::Locked> db;
  std::shared_ptr<std::atomic<bool>> busy;
  std::shared_ptr<std::atomic<bool>> cancel;
  std::string backup_dir;
};

class Scheduler {
 public:
  static constexpr std::chrono::seconds kFirstDelay{60};
  static constexpr std::chrono::seconds kPause{300};

  using Sleep = std::function<void(std::chrono::seconds)>;
  Scheduler(SchedulerShared shared, EventSink& events, UnixClock now = unix_now);

  // One pass: the rules read at the time taken at its start; a slot held by another job ends it.
  void pass();
  // The first delay, then passes with the pause after each, forever.
  [[noreturn]] void loop(const Sleep& sleep);

 private:
  SchedulerShared shared_;
  EventSink& events_;
  UnixClock now_;
  std::set<std::string> announced_;  // manual rules already announced in this run of the program
};

// Waits the whole time even when a signal cuts the sleep short.
void sleep_through(std::chrono::seconds time);

// Starts the scheduler on a detached thread that lives as long as the process. `events` must too.
void start_scheduler(SchedulerShared shared, EventSink& events);

}  // namespace jobs
