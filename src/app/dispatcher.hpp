#pragma once
// Answers the interface's requests from the command table.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/app_state.hpp"
#include "app/command_table.hpp"
#include "app/desktop.hpp"
#include "util/json.hpp"

namespace app {

// ok = true: `json` is the result as compact JSON; ok = false: `json` is the failure as the
// object {"code": a stable kind or null, "text": the error text}. Called exactly once per
// request, from any thread.
using Reply = std::function<void(bool ok, std::string json)>;

class Dispatcher {
 public:
  Dispatcher(std::vector<Command> table, AppState& state, Desktop& desktop);
  ~Dispatcher();
  // Called on the main thread. A main-thread command is answered before this returns; a
  // background command is handed to the worker pool and this returns at once.
  void dispatch(const std::string& name, const util::Json& args, Reply reply);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace app
