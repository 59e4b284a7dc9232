// The single-job slot, confirmation and cancellation, with stand-in long jobs.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <future>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "app/dispatcher.hpp"
#include "app_test_support.hpp"

namespace {

using app::ArgType;
using app::Command;
using app::Runs;
using app_test::call;
using app_test::error_json;
using app_test::Pending;
using util::Json;

constexpr const char* kBusy = "já há uma operação em curso; aguarde ou cancele";
constexpr const char* kConfirm = "a ação precisa de confirmação";

// A long job that holds the slot until the test lets it go, and records what it saw.
struct Gate {
  std::promise<void> open;
  // Must stay declared after `open`: members are initialised in declaration order and this one
  // takes its future from that promise.
  std::shared_future<void> opened = open.get_future().share();
  std::atomic<int> started{0};
  std::atomic<bool> saw_cancel{false};
  std::atomic<bool> cancel_at_end{false};
  // Not atomic, because the job writes it before it takes the mutex in start(); a test that reads
  // it after wait_started() has seen the new count is ordered behind that write.
  std::thread::id thread;
  std::mutex mutex;
  std::condition_variable changed;

  void start() {
    // The count changes under the mutex, so a waiter cannot test it, miss the notification and
    // then sleep on.
    std::lock_guard lock(mutex);
    ++started;
    changed.notify_all();
  }
  // Waits (up to 10 s) until `n` jobs have started.
  void wait_started(int n) {
    std::unique_lock lock(mutex);
    // A time-out is not reported. The call simply returns, so a test that depends on the count has
    // to check `started` afterwards.
    changed.wait_for(lock, std::chrono::seconds(10), [&] { return started.load() >= n; });
  }
};

// The answers of requests sent at once, counted as they arrive.
struct Answers {
  std::mutex mutex;
  std::condition_variable arrived;
  std::vector<app_test::Answer> list;

  app::Reply reply() {
    // The callback keeps a pointer to this object, which therefore has to outlive every request it
    // was given to.
    return [this](bool ok, std::string json) {
      std::lock_guard lock(mutex);
      list.push_back(app_test::answer_of(ok, std::move(json)));
      arrived.notify_all();
    };
  }
  // Waits (up to 10 s) for `n` answers; gives those that arrived.
  std::vector<app_test::Answer> wait_for(std::size_t n) {
    std::unique_lock lock(mutex);
    arrived.wait_for(lock, std::chrono::seconds(10), [&] { return list.size() >= n; });
    // The copy is made while the lock is held, so the caller can walk it even if more answers are
    // being added.
    return list;
  }
};

class JobSlot : public ::testing::Test {
 protected:
  JobSlot() {
    std::vector<Command> table;
    app::add_shell_commands(table);  // the real cancel_job
    auto job = [this](app::CommandContext& ctx) -> util::Result<Json> {
      gate.thread = std::this_thread::get_id();
      // Read before start() announces the job, so it is the value found on entry; a cancel sent
      // after wait_started() cannot change it.
      gate.saw_cancel = ctx.state.cancel->load();
      gate.start();
      // There is no time limit here: the worker stays parked until release() is called by the test
      // or by the destructor.
      gate.opened.wait();
      // Read once the gate is open, so it includes a cancel sent while the job was parked. The job
      // only records the flag and still finishes normally.
      gate.cancel_at_end = ctx.state.cancel->load();
      return Json("finished");
    };
    table.push_back(Command{.name = "long_job", .runs = Runs::Background, .slot = true, .handler = job});
    table.push_back(Command{.name = "confirmed_job",
                            .args = {{.key = "confirmed", .type = ArgType::Bool}},
                            .runs = Runs::Background,
                            .confirmed = true,
                            .slot = true,
                            .handler = job});
    table.push_back(Command{.name = "failing_job",
                            .runs = Runs::Background,
                            .slot = true,
                            .handler = [](app::CommandContext&) -> util::Result<Json> {
                              return util::fail("servidor recusou");
                            }});
    table.push_back(Command{.name = "throwing_job",
                            .runs = Runs::Background,
                            .slot = true,
                            .handler = [](app::CommandContext&) -> util::Result<Json> {
                              throw std::runtime_error("índice em falta");
                            }});
    // An int is not a std::exception, so only a catch-all handler can stop it from escaping the
    // worker.
    table.push_back(Command{.name = "throwing_anything_job",
                            .runs = Runs::Background,
                            .slot = true,
                            .handler = [](app::CommandContext&) -> util::Result<Json> { throw 42; }});
    table.push_back(Command{.name = "quick_job",
                            .runs = Runs::Background,
                            .slot = true,
                            .handler = [](app::CommandContext&) -> util::Result<Json> { return Json(1); }});
    table.push_back(
        Command{.name = "free_background",
                .runs = Runs::Background,
                .handler = [](app::CommandContext&) -> util::Result<Json> { return Json("free"); }});
    dispatcher = std::make_unique<app::Dispatcher>(std::move(table), state, desktop);
  }
  ~JobSlot() override {
    // The gate opens first, so that a job still parked after an early ASSERT can end. The
    // dispatcher then goes while the gate and the state its handlers use still exist.
    release();
    dispatcher.reset();
  }
  void release() {
    // Setting a promise twice throws, and both the tests and the destructor come through here; the
    // flag makes the second call do nothing.
    if (!released) gate.open.set_value();
    released = true;
  }

  app::AppState state;
  app_test::RecordingDesktop desktop;
  Gate gate;
  bool released = false;
  std::unique_ptr<app::Dispatcher> dispatcher;
};

TEST_F(JobSlot, ASecondLongJobIsRefusedWhileTheFirstRuns) {
  Pending first(*dispatcher, "long_job", Json::object());
  gate.wait_started(1);
  ASSERT_EQ(gate.started, 1);
  EXPECT_FALSE(first.ready()) << "the dispatch returned while its job still runs";
  EXPECT_NE(gate.thread, std::this_thread::get_id());
  EXPECT_TRUE(state.busy->load());

  // The first job is still parked, so a request that had been queued behind it could not be
  // answered at this point.
  auto second = call(*dispatcher, "long_job");
  EXPECT_FALSE(second.ok);
  EXPECT_EQ(second.json, error_json(kBusy));
  EXPECT_EQ(second.code, "slot_taken");
  auto other = call(*dispatcher, "quick_job");
  EXPECT_EQ(other.json, error_json(kBusy));
  // Work that claims no slot goes on beside the job.
  EXPECT_EQ(call(*dispatcher, "free_background").json, "\"free\"");

  release();
  auto done = first.get();
  EXPECT_TRUE(done.ok);
  EXPECT_EQ(done.json, "\"finished\"");
  EXPECT_FALSE(gate.cancel_at_end) << "the refused job must not cancel the running one";
  // Still one after the first job has ended: the refused request was dropped, not kept for later.
  EXPECT_EQ(gate.started, 1);
  EXPECT_FALSE(state.busy->load());
}

TEST_F(JobSlot, UnconfirmedIsRefusedBeforeTheSlot) {
  // Idle: the refusal does not take the slot.
  auto unconfirmed = call(*dispatcher, "confirmed_job", {{"confirmed", false}});
  EXPECT_EQ(unconfirmed.json, error_json(kConfirm));
  EXPECT_EQ(unconfirmed.code, "needs_confirmation");
  EXPECT_FALSE(state.busy->load());

  Pending running(*dispatcher, "long_job", Json::object());
  gate.wait_started(1);
  // Busy: still the confirmation text, not the busy one.
  EXPECT_EQ(call(*dispatcher, "confirmed_job", {{"confirmed", false}}).json, error_json(kConfirm));
  // With the confirmation given, the same command gets as far as the slot and is turned away
  // there, which fixes the order of the two checks.
  EXPECT_EQ(call(*dispatcher, "confirmed_job", {{"confirmed", true}}).json, error_json(kBusy));
  release();
  EXPECT_TRUE(running.get().ok);
}

TEST_F(JobSlot, CancelWhileIdleDoesNotStopTheNextJob) {
  EXPECT_EQ(call(*dispatcher, "cancel_job").json, "null");
  // Cancelling with nothing running still leaves the flag set. If claiming the slot did not clear
  // it, the next job would find it true on entry.
  EXPECT_TRUE(state.cancel->load());
  Pending job(*dispatcher, "long_job", Json::object());
  gate.wait_started(1);
  EXPECT_FALSE(gate.saw_cancel) << "claiming the slot clears an old cancellation";
  release();
  EXPECT_TRUE(job.get().ok);
  EXPECT_FALSE(gate.cancel_at_end);
}

TEST_F(JobSlot, CancelDuringAJobReachesItAndLeavesTheSlotToIt) {
  Pending job(*dispatcher, "long_job", Json::object());
  // The cancel must come after the job has started, since one sent before the slot is claimed
  // would be wiped by the claim.
  gate.wait_started(1);
  EXPECT_EQ(call(*dispatcher, "cancel_job").json, "null");
  EXPECT_TRUE(state.busy->load()) << "cancel_job does not release the slot";
  release();
  EXPECT_TRUE(job.get().ok);
  EXPECT_TRUE(gate.cancel_at_end);
}

// Whichever way the work leaves the pool (an early failure, an exception of any kind), the slot
// is free again and the interface gets one text.
TEST_F(JobSlot, AFailingJobFreesTheSlot) {
  // The three ways to fail give their text differently: a returned error passes its own, a
  // standard exception passes its what(), and a thrown int has none, so a fixed sentence with the
  // command's name is used.
  const std::vector<std::pair<const char*, const char*>> cases = {
      {"failing_job", "servidor recusou"},
      {"throwing_job", "índice em falta"},
      {"throwing_anything_job", "erro inesperado no comando throwing_anything_job"},
  };
  for (const auto& [job, text] : cases) {
    SCOPED_TRACE(job);
    auto failed = call(*dispatcher, job);
    EXPECT_FALSE(failed.ok);
    EXPECT_EQ(failed.json, error_json(text));
    EXPECT_EQ(failed.code, "") << "a failure of no kind the interface acts on";
    EXPECT_FALSE(state.busy->load());
    // Running another slot job proves that the slot can really be claimed again, beyond the flag
    // being false.
    EXPECT_EQ(call(*dispatcher, "quick_job").json, "1");
  }
}

TEST_F(JobSlot, TheSlotIsFreeBeforeTheAnswerArrives) {
  std::promise<bool> busy_at_reply;
  // The flag is read inside the reply callback, at the very moment of the answer. If the slot were
  // freed later, an interface that starts its next job on receiving the answer could be refused.
  dispatcher->dispatch("quick_job", Json::object(),
                       [&](bool, std::string) { busy_at_reply.set_value(state.busy->load()); });
  // Taking the future after the dispatch loses nothing, because the promise keeps a value that was
  // set earlier.
  auto f = busy_at_reply.get_future();
  ASSERT_EQ(f.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_FALSE(f.get());
}

TEST_F(JobSlot, SimultaneousClaimsLetExactlyOneJobRun) {
  Answers answers;
  // All eight go out before anything is waited for, which works because dispatch does not wait for
  // a background job to end.
  for (int i = 0; i < 8; ++i) dispatcher->dispatch("long_job", Json::object(), answers.reply());
  // Seven are refused while the one that won still holds the slot.
  auto refused = answers.wait_for(7);
  ASSERT_EQ(refused.size(), 7u);
  for (const auto& a : refused) EXPECT_EQ(a.json, error_json(kBusy));
  gate.wait_started(1);
  EXPECT_EQ(gate.started, 1);
  release();
  // The list still holds the seven refusals. The winner could answer only after release(), so its
  // answer is the last entry.
  auto all = answers.wait_for(8);
  ASSERT_EQ(all.size(), 8u);
  EXPECT_TRUE(all.back().ok);
  EXPECT_EQ(all.back().json, "\"finished\"");
  EXPECT_EQ(gate.started, 1);
}

}  // namespace
