// A bare WebKitGTK window: the same embedded page from the same app:// scheme, and a message
// handler that answers every call at once. No setup, no index, no command table.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "shell/assets.hpp"
#include "shell/scheme.hpp"
#include "shell/trace.hpp"

namespace {

gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer) {
  // An empty list is an answer the page's every first call can take (no accounts, no volumes).
  JSCValue* answer = jsc_value_new_string(jsc_value_get_context(value), "[]");
  webkit_script_message_reply_return_value(reply, answer);
  g_object_unref(answer);
  shell::trace::mark("first-reply");
  return TRUE;
}

gboolean on_draw(GtkWidget*, cairo_t*, gpointer) {
  shell::trace::mark("first-paint");
  return FALSE;
}

void on_load(WebKitWebView* view, WebKitLoadEvent event, gpointer) {
  if (event == WEBKIT_LOAD_COMMITTED) g_signal_connect_after(view, "draw", G_CALLBACK(on_draw), nullptr);
}

}  // namespace

int main(int argc, char** argv) {
  shell::trace::mark("run");
  gtk_init(&argc, &argv);
  WebKitWebContext* context = webkit_web_context_get_default();
  shell::register_app_scheme(context, shell::embedded_assets());
  WebKitUserContentManager* manager = webkit_user_content_manager_new();
  g_signal_connect(manager, "script-message-with-reply-received::molvara", G_CALLBACK(on_message), nullptr);
  webkit_user_content_manager_register_script_message_handler_with_reply(manager, "molvara", nullptr);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1360, 860);
  GtkWidget* view = GTK_WIDGET(
      g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", manager, nullptr));
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load), nullptr);
  gtk_container_add(GTK_CONTAINER(window), view);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), "app://localhost/index.html");
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
