#include "shell/main_loop.hpp"

#include <glib.h>

namespace shell {

void on_main_loop(MainLoopWork fn) {
  // g_main_context_invoke would run `fn` on a worker that manages to acquire the context.
  if (g_main_context_is_owner(g_main_context_default())) {
    fn();
    return;
  }
  later_on_main_loop(std::move(fn));
}

void later_on_main_loop(MainLoopWork fn) {
  auto* heap = new MainLoopWork(std::move(fn));
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<MainLoopWork*>(data))();
        return G_SOURCE_REMOVE;
      },
      heap, [](gpointer data) { delete static_cast<MainLoopWork*>(data); });
}

}  // namespace shell
