#pragma once
// The setup hook: the data folder, AppPaths, the index with its schema, AppState, the scheduler.
#include <memory>
#include <string>

#include "app/app_state.hpp"
#include "jobs/event_sink.hpp"
#include "util/error.hpp"

namespace app {

// Everything but the scheduler (tests, and tools that only need the index).
util::Result<std::unique_ptr<AppState>> setup();
// The program's start: setup(), then the rule scheduler, which notifies and tells the interface
// through `events` (it must live as long as the process), and the return of what a stopped
// administrator clean left aside.
util::Result<std::unique_ptr<AppState>> setup(jobs::EventSink& events);

}  // namespace app
