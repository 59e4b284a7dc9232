// The program with a few probes for the window tests: a long job that holds the job slot, a
// close request as the window manager sends it, and a line on standard output. With
// MOLVARA_PROBE_SCRIPT naming a file, that script runs in the page.
#include <gtk/gtk.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include "shell/run.hpp"

namespace {

std::vector<app::Command> probes() {
  std::vector<app::Command> table;
  table.push_back(app::Command{"test_long_job",
                               {{"seconds", app::ArgType::U64}},
                               app::Runs::Background,
                               false,
                               true,
                               [](app::CommandContext& ctx) -> util::Result<util::Json> {
                                 auto end = std::chrono::steady_clock::now() +
                                            std::chrono::seconds(app::arg_u64(ctx.args, "seconds"));
                                 while (std::chrono::steady_clock::now() < end && !ctx.state.cancel->load())
                                   std::this_thread::sleep_for(std::chrono::milliseconds(10));
                                 return util::Json(nullptr);
                               }});
  table.push_back(app::Command{
      "test_close_window",
      {},
      app::Runs::Main,
      false,
      false,
      [](app::CommandContext&) -> util::Result<util::Json> {
        // Later, as a window manager would: not inside the page's own call.
        g_idle_add(
            +[](gpointer) -> gboolean {
              GtkWindow* w = gtk_application_get_active_window(GTK_APPLICATION(g_application_get_default()));
              if (!w) {
                GList* all = gtk_application_get_windows(GTK_APPLICATION(g_application_get_default()));
                if (all) w = GTK_WINDOW(all->data);
              }
              if (w) gtk_window_close(w);
              return G_SOURCE_REMOVE;
            },
            nullptr);
        return util::Json(nullptr);
      }});
  table.push_back(app::Command{"test_report",
                               {{"text", app::ArgType::Text}},
                               app::Runs::Main,
                               false,
                               false,
                               [](app::CommandContext& ctx) -> util::Result<util::Json> {
                                 std::printf("probe: %s\n", app::arg_text(ctx.args, "text").c_str());
                                 std::fflush(stdout);
                                 return util::Json(nullptr);
                               }});
  return table;
}

}  // namespace

int main(int argc, char** argv) {
  shell::RunOptions options;
  options.extra_commands = probes();
  if (const char* file = std::getenv("MOLVARA_PROBE_SCRIPT")) {
    std::ifstream in(file);
    std::ostringstream text;
    text << in.rdbuf();
    options.page_script = text.str();
  }
  shell::run(argc, argv, std::move(options));
}
