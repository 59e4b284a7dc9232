#pragma once
// The answer to one request of the page, and the rule that keeps its WebKit objects on the main
// thread although the answer may come from a worker.
#include <memory>
#include <string>
#include <utility>

#include "shell/main_loop.hpp"

namespace shell {

// ok = true: `json` is the answer as JSON text; ok = false: `json` is the failure, either the
// object {"code", "text"} or the error text as a JSON string. May be called from any thread,
// exactly once.
using BridgeReply = std::function<void(bool ok, std::string json)>;

// A reply that `Pending` (an object with answer(bool, const std::string&) that only the main
// thread may touch or release) answers on the main loop. The call moves `pending` into the work
// posted to the loop, so the copies of the reply that a worker still holds own nothing; a reply
// dropped unanswered has `pending` released on the loop too.
template <class Pending>
BridgeReply reply_on_main_loop(std::unique_ptr<Pending> pending) {
  struct Holder {
    std::unique_ptr<Pending> pending;
    ~Holder() {
      if (pending) on_main_loop([gone = std::move(pending)] {});
    }
  };
  auto holder = std::make_shared<Holder>(std::move(pending));
  return [holder](bool ok, std::string json) {
    if (!holder->pending) return;  // answered already
    on_main_loop([p = std::move(holder->pending), ok, json = std::move(json)] { p->answer(ok, json); });
  };
}

}  // namespace shell
