#pragma once
// Handing work to the GTK main loop from any thread.
#include <functional>

namespace shell {

using MainLoopWork = std::move_only_function<void()>;

// Runs `fn` on the main loop: at once when the caller is the loop's own thread, else on a later
// turn of the loop. Never on a calling worker, even while the loop is not running. `fn` is
// destroyed where it ran.
void on_main_loop(MainLoopWork fn);
// Runs `fn` on a later turn of the main loop, never inside the caller.
void later_on_main_loop(MainLoopWork fn);

}  // namespace shell
