#pragma once
// The close guard: a close request while a long job holds the slot is refused and the
// interface is told with "close-blocked".
#include "app/app_state.hpp"
#include "jobs/event_sink.hpp"

namespace app {

// Returns true when the window may close.
bool allow_close(const AppState& state, jobs::EventSink& events);

}  // namespace app
