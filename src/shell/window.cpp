#include "shell/window.hpp"

#include <string>
#include <string_view>

#include "shell/config.hpp"
#include "shell/icon.hpp"

namespace shell {

namespace {

// The view shows only the program's own pages: a link, a dropped file or a script that would
// take it elsewhere is not followed.
gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          gpointer) {
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  std::string own = std::string(kOrigin) + "/";
  if (uri && (std::string_view(uri).starts_with(own) || std::string_view(uri) == kOrigin)) return FALSE;
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

// The page asks every question in its own dialogs: the webview's native alert, confirm and
// prompt boxes are not shown (a confirm answers false, a prompt nothing).
gboolean on_script_dialog(WebKitWebView*, WebKitScriptDialog*, gpointer) { return TRUE; }

// The window is a program's, not a browser's: no menu of page actions (back, forward, reload)
// opens in it. A text field keeps its editing actions, named in Portuguese.
gboolean on_context_menu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult* hit,
                         gpointer) {
  if (!webkit_hit_test_result_context_is_editable(hit)) return TRUE;
  struct Entry {
    WebKitContextMenuAction action;
    const char* label;
  };
  static constexpr Entry kEditing[] = {{WEBKIT_CONTEXT_MENU_ACTION_CUT, "Cortar"},
                                       {WEBKIT_CONTEXT_MENU_ACTION_COPY, "Copiar"},
                                       {WEBKIT_CONTEXT_MENU_ACTION_PASTE, "Colar"},
                                       {WEBKIT_CONTEXT_MENU_ACTION_NO_ACTION, nullptr},
                                       {WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL, "Selecionar tudo"}};
  webkit_context_menu_remove_all(menu);
  for (const Entry& e : kEditing)
    webkit_context_menu_append(
        menu, e.label ? webkit_context_menu_item_new_from_stock_action_with_label(e.action, e.label)
                      : webkit_context_menu_item_new_separator());
  return FALSE;
}

}  // namespace

MainWindow create_main_window(GtkApplication* app, WebKitWebContext* context, bool automation) {
  MainWindow w;
  set_window_icons();

  w.window = gtk_application_window_new(app);
  GtkWindow* window = GTK_WINDOW(w.window);
  gtk_window_set_title(window, std::string(kWindowTitle).c_str());
  gtk_window_set_default_size(window, kWindowWidth, kWindowHeight);
  GdkGeometry hints{};
  hints.min_width = kWindowMinWidth;
  hints.min_height = kWindowMinHeight;
  gtk_window_set_geometry_hints(window, nullptr, &hints, GDK_HINT_MIN_SIZE);
  gtk_window_set_position(window, GTK_WIN_POS_CENTER);
  gtk_window_set_resizable(window, TRUE);

  WebKitSettings* settings = webkit_settings_new();
  webkit_settings_set_enable_javascript(settings, TRUE);
#ifdef NDEBUG
  webkit_settings_set_enable_developer_extras(settings, FALSE);
#else
  webkit_settings_set_enable_developer_extras(settings, TRUE);
#endif
  WebKitUserContentManager* manager = webkit_user_content_manager_new();
  w.view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "settings", settings,
                                        "user-content-manager", manager, "is-controlled-by-automation",
                                        automation ? TRUE : FALSE, nullptr));
  g_object_unref(settings);
  g_object_unref(manager);
  g_signal_connect(w.view, "decide-policy", G_CALLBACK(on_decide_policy), nullptr);
  g_signal_connect(w.view, "script-dialog", G_CALLBACK(on_script_dialog), nullptr);
  g_signal_connect(w.view, "context-menu", G_CALLBACK(on_context_menu), nullptr);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(w.view));
  return w;
}

void guard_close(GtkWidget* window, CloseGuard* guard) {
  g_signal_connect(window, "delete-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer data) -> gboolean {
                     return (*static_cast<CloseGuard*>(data))() ? FALSE : TRUE;
                   }),
                   guard);
}

}  // namespace shell
