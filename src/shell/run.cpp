#include "shell/run.hpp"

#include <gtk/gtk.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "app/close_guard.hpp"
#include "app/dispatcher.hpp"
#include "app/setup.hpp"
#include "shell/assets.hpp"
#include "shell/bridge.hpp"
#include "shell/config.hpp"
#include "shell/rendering.hpp"
#include "shell/scheme.hpp"
#include "shell/shell_desktop.hpp"
#include "shell/shell_ops.hpp"
#include "shell/trace.hpp"
#include "shell/web_storage.hpp"
#include "shell/window.hpp"

namespace shell {

namespace {

struct Program {
  RunOptions options;
  bool automation = false;
  std::string exe;
  GtkApplication* app = nullptr;
  std::unique_ptr<ShellDesktop> desktop;
  MainWindow main;
  std::unique_ptr<app::AppState> state;
  std::unique_ptr<app::Dispatcher> dispatcher;
  std::unique_ptr<ShellOps> ops;
  std::unique_ptr<Bridge> bridge;
  CloseGuard close_guard;
};

std::string executable_path(const char* argv0) {
  std::error_code ec;
  auto p = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::string(argv0) : p.string();
}

void route(Program& p, const std::string& cmd, const util::Json& args, BridgeReply reply) {
  if (cmd.starts_with(ShellOps::kPrefix)) {
    p.ops->call(cmd.substr(ShellOps::kPrefix.size()), args, reply);
    return;
  }
  p.dispatcher->dispatch(cmd, args, [reply = std::move(reply)](bool ok, std::string json) {
    trace::mark("first-reply");
    reply(ok, std::move(json));
  });
}

WebKitWebView* on_create_web_view(WebKitAutomationSession*, gpointer data) {
  return static_cast<Program*>(data)->main.view;
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, std::string(kProductName).c_str());
  webkit_application_info_set_version(info, MOLVARA_VERSION_MAJOR, MOLVARA_VERSION_MINOR,
                                      MOLVARA_VERSION_PATCH);
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_create_web_view), data);
}

gboolean on_first_draw(GtkWidget*, cairo_t*, gpointer) {
  trace::mark("first-paint");
  return FALSE;
}

void on_load_committed(WebKitWebView* view, WebKitLoadEvent event, gpointer) {
  if (event != WEBKIT_LOAD_COMMITTED) return;
  trace::mark("load-committed");
  g_signal_connect_after(view, "draw", G_CALLBACK(on_first_draw), nullptr);
}

void activate(GtkApplication* app, gpointer data) {
  auto& p = *static_cast<Program*>(data);
  if (p.main.window) {  // a second start: it has handed over to this one
    trace::mark("raised");
    gtk_window_present(GTK_WINDOW(p.main.window));
    return;
  }
  WebKitWebContext* context = create_web_context();  // lives as long as the process
  // Only the page's: GTK's own dialogs keep the system's language.
  const char* const languages[] = {kPageLanguage, nullptr};
  webkit_web_context_set_preferred_languages(context, languages);
  register_app_scheme(context, embedded_assets());
  if (p.automation) {
    webkit_web_context_set_automation_allowed(context, TRUE);
    g_signal_connect(context, "automation-started", G_CALLBACK(on_automation_started), &p);
  }

  p.main = create_main_window(app, context, p.automation);
  p.desktop = std::make_unique<ShellDesktop>(app);
  p.bridge = std::make_unique<Bridge>(
      p.main.view,
      [&p](const std::string& cmd, const util::Json& args, BridgeReply reply) {
        route(p, cmd, args, std::move(reply));
      },
      p.options.page_script, p.options.page_start_script);
  p.desktop->attach(p.bridge.get(), p.main.window);
  g_signal_connect(p.main.view, "load-changed", G_CALLBACK(on_load_committed), nullptr);
  // The page loads in its own process while the setup hook runs here.
  webkit_web_view_load_uri(p.main.view, std::string(kStartUrl).c_str());
  gtk_widget_show_all(p.main.window);
  gtk_window_present(GTK_WINDOW(p.main.window));

  // The setup hook runs before any message of the page is read: they wait in the main loop.
  auto state = app::setup(*p.desktop);
  if (!state) {
    std::fprintf(stderr, "%s\n", state.error().text().c_str());
    std::fflush(stderr);
    _exit(1);
  }
  p.state = std::move(*state);
  std::vector<app::Command> table = app::command_table();
  for (app::Command& c : p.options.extra_commands) table.push_back(std::move(c));
  p.dispatcher = std::make_unique<app::Dispatcher>(std::move(table), *p.state, *p.desktop);
  p.ops = std::make_unique<ShellOps>(GTK_WINDOW(p.main.window), p.exe);
  p.close_guard = [&p] { return app::allow_close(*p.state, *p.desktop); };
  guard_close(p.main.window, &p.close_guard);
}

}  // namespace

void run(int argc, char** argv, RunOptions options) {
  trace::mark("run");
  auto* p = new Program;  // lives until the process ends
  p->options = std::move(options);
  p->exe = executable_path(argv[0]);
  for (int i = 1; i < argc; ++i)
    if (std::strcmp(argv[i], "--automation") == 0) p->automation = true;

  // The window's class (X11) and application id (Wayland) are the application id, which names
  // the installed .desktop file and icon: the desktop matches the window to them.
  g_set_prgname(std::string(kAppId).c_str());
  choose_page_rendering();  // before any web process starts
  if (!gtk_init_check(nullptr, nullptr)) {
    std::fprintf(stderr, "erro ao iniciar o Molvara Mail: cannot open display\n");
    _exit(1);
  }
  gdk_set_program_class(std::string(kAppId).c_str());
  p->app = gtk_application_new(std::string(kAppId).c_str(), G_APPLICATION_DEFAULT_FLAGS);
  g_signal_connect(p->app, "activate", G_CALLBACK(activate), p);
  // Only the program's own switches are read; GApplication sees no arguments.
  char* args[] = {argv[0], nullptr};
  int status = g_application_run(G_APPLICATION(p->app), 1, args);
  int code = p->desktop && p->desktop->exit_code() != 0 ? p->desktop->exit_code() : status;
  // Jobs may still run on their threads: end the process without tearing down what they use.
  std::fflush(nullptr);
  _exit(code);
}

}  // namespace shell
