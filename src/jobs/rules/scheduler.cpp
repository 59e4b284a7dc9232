#include "jobs/rules/scheduler.hpp"

#include <time.h>

#include <cerrno>
#include <exception>
#include <thread>
#include <vector>

#include "db/rules.hpp"
#include "jobs/slot_release.hpp"

namespace jobs {

namespace {

constexpr const char* kManualBody = "Regra pronta para rever. Abra o Molvara → Automação.";

}  // namespace

Scheduler::Scheduler(SchedulerShared shared, EventSink& events, UnixClock now)
    : shared_(std::move(shared)), events_(events), now_(std::move(now)) {}

void Scheduler::pass() {
  const std::int64_t now = now_();
  std::vector<db::Rule> rules;
  {
    auto index = shared_.db->lock();
    if (auto read = db::list_rules(*index); read) rules = std::move(*read);
  }
  for (const auto& rule : rules) {
    if (!rule.enabled || rule.next_run > now) continue;
    if (!rule.auto_run) {
      if (announced_.insert(rule.id).second) {
        events_.notify("Molvara · " + rule.name, kManualBody);
        events_.emit("rules-changed", nullptr);
      }
      continue;
    }
    // The same claim as a job command's: a taken slot leaves the rest for the next pass.
    if (shared_.busy->exchange(true)) return;
    SlotRelease release(shared_.busy.get());
    shared_.cancel->store(false);
    // The run records its own outcome; a throw is a programming error that must not end the
    // thread with the slot taken.
    try {
      const auto due_now = [now](const db::Rule& r) { return r.enabled && r.auto_run && r.next_run <= now; };
      (void)execute_rule(RuleRun{*shared_.db, shared_.backup_dir, *shared_.cancel, events_, now_, due_now},
                         rule.id);
    } catch (const std::exception&) {
    }
  }
}

void Scheduler::loop(const Sleep& sleep) {
  sleep(kFirstDelay);
  for (;;) {
    pass();
    sleep(kPause);
  }
}

void sleep_through(std::chrono::seconds time) {
  timespec left{.tv_sec = static_cast<time_t>(time.count()), .tv_nsec = 0};
  while (nanosleep(&left, &left) != 0 && errno == EINTR) {
  }
}

void start_scheduler(SchedulerShared shared, EventSink& events) {
  std::thread([shared = std::move(shared), &events]() mutable {
    Scheduler(std::move(shared), events).loop(sleep_through);
  }).detach();
}

}  // namespace jobs
