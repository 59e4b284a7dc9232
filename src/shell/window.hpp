#pragma once
// The one main window and its web view.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>

namespace shell {

struct MainWindow {
  GtkWidget* window = nullptr;
  WebKitWebView* view = nullptr;
};

// Asked on every close request; false keeps the window open.
using CloseGuard = std::function<bool()>;

// Builds the window and its view (not yet shown, nothing loaded). With `automation` the view
// is one a WebDriver session may drive.
MainWindow create_main_window(GtkApplication* app, WebKitWebContext* context, bool automation);

// Connects the close guard; `guard` must outlive the window.
void guard_close(GtkWidget* window, CloseGuard* guard);

}  // namespace shell
