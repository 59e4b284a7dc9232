// A background command's reply: whichever thread answers or drops it, the WebKit objects it
// stands for are answered and released on the main loop's thread.
#include "shell/bridge_reply.hpp"

#include <glib.h>
#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <thread>

namespace {

// Stands for the page's pending reply: records the threads it is answered and released on.
struct Recorder {
  std::thread::id answered_on;
  std::thread::id released_on;
  std::atomic<bool> answered = false;
  std::atomic<bool> released = false;
};

struct ProbeReply {
  explicit ProbeReply(Recorder& r) : rec(r) {}
  ~ProbeReply() {
    rec.released_on = std::this_thread::get_id();
    rec.released = true;
  }
  void answer(bool, const std::string&) {
    rec.answered_on = std::this_thread::get_id();
    rec.answered = true;
  }
  Recorder& rec;
};

// The test's thread plays the main thread: it owns the default context for the whole test.
class ReplyThreads : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(g_main_context_acquire(g_main_context_default())); }
  void TearDown() override {
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    g_main_context_release(g_main_context_default());
  }
  // Runs the main loop until `flag` is set; the posted work wakes it.
  static void loop_until(const std::atomic<bool>& flag) {
    while (!flag) g_main_context_iteration(nullptr, TRUE);
  }
  const std::thread::id main_thread = std::this_thread::get_id();
};

TEST_F(ReplyThreads, AnsweredOnAWorkerThatLetsGoLast) {
  Recorder rec;
  shell::BridgeReply reply = shell::reply_on_main_loop(std::make_unique<ProbeReply>(rec));
  std::latch main_done(1);
  std::thread worker([&, reply = std::move(reply)]() mutable {
    reply(true, "null");
    main_done.wait();  // the main loop has answered and dropped its work
    reply = nullptr;   // the worker's copy is the last one
  });
  loop_until(rec.answered);
  main_done.count_down();
  worker.join();
  loop_until(rec.released);
  EXPECT_EQ(rec.answered_on, main_thread);
  EXPECT_EQ(rec.released_on, main_thread);
}

TEST_F(ReplyThreads, DroppedUnansweredOnAWorker) {
  Recorder rec;
  shell::BridgeReply reply = shell::reply_on_main_loop(std::make_unique<ProbeReply>(rec));
  std::thread([reply = std::move(reply)]() mutable { reply = nullptr; }).join();
  loop_until(rec.released);
  EXPECT_FALSE(rec.answered);
  EXPECT_EQ(rec.released_on, main_thread);
}

TEST_F(ReplyThreads, AnsweredOnceOnTheMainThreadItself) {
  Recorder rec;
  shell::BridgeReply reply = shell::reply_on_main_loop(std::make_unique<ProbeReply>(rec));
  shell::BridgeReply copy = reply;
  reply(false, "\"first\"");
  EXPECT_TRUE(rec.answered) << "the owner of the loop answers at once";
  EXPECT_TRUE(rec.released);
  copy(true, "null");  // a second answer has nothing left to answer
  EXPECT_EQ(rec.released_on, main_thread);
}

}  // namespace
