#include "shell/shell_desktop.hpp"

#include "shell/bridge.hpp"
#include "shell/main_loop.hpp"
#include "shell/notifications.hpp"
#include "shell/shell_ops.hpp"

namespace shell {

void ShellDesktop::attach(Bridge* bridge, GtkWidget* window) {
  bridge_ = bridge;
  window_ = window;
}

void ShellDesktop::emit(std::string_view event, const util::Json& payload) {
  std::string text;
  try {
    text = payload.dump(-1, ' ', false, util::Json::error_handler_t::replace);
  } catch (const std::exception&) {
    return;  // a lost event is ignored
  }
  on_main_loop([this, name = std::string(event), text = std::move(text)] {
    if (bridge_) bridge_->emit(name, text);
  });
}

util::Result<void> ShellDesktop::open_uri(const std::string& uri) {
  if (!uri.starts_with("https://")) return util::fail("refused to open " + uri);
  return open_admitted_url(uri, false);
}

void ShellDesktop::notify(const std::string& title, const std::string& body) {
  show_notification(title, body);
}

void ShellDesktop::quit(int code) {
  exit_code_.store(code);
  // Never inside the caller: force_quit runs within the page's own call into the view.
  later_on_main_loop([this] {
    // Closing the window first lets the web engine write the page's storage before the end.
    if (window_) {
      GtkWidget* w = window_;
      window_ = nullptr;
      bridge_ = nullptr;
      gtk_widget_destroy(w);
    }
    g_application_quit(G_APPLICATION(app_));
  });
}

}  // namespace shell
