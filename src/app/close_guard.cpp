/*
 * Lets the window close unless the busy flag is set.
 */
#include "app/close_guard.hpp"

namespace app {

bool allow_close(const AppState& state, jobs::EventSink& events) {
  if (!state.busy->load()) return true;
  events.emit("close-blocked", nullptr);
  return false;
}

}  // namespace app
