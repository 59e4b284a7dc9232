/*
 * Carries out the desktop operations the page asks for by name: file dialogs, opening addresses,
 * revealing files, notifications and launch at login. ShellOps::call finds the name in the table
 * of shell_operations, checks the arguments against that entry and only then runs its handler, so
 * the handlers rely on arguments of the declared types. Each handler answers through the reply it
 * is given, either at once or, for a dialog or the file manager, from a later callback. What such
 * a callback needs lives in a heap object that the callback frees.
 */
#include "shell/shell_ops.hpp"

#include <fmt/format.h>
#include <gio/gio.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "app/arg_check.hpp"
#include "shell/autostart.hpp"
#include "shell/config.hpp"
#include "shell/notifications.hpp"
#include "shell/url_scope.hpp"
#include "util/json_read.hpp"

namespace shell {

namespace {

std::string null_json() { return "null"; }
// The failure as a JSON string, quotes escaped: no "x" becomes "no \"x\"".
std::string error_json(const std::string& text) { return util::Json(text).dump(); }

// For operations that yield no value: success is answered with null, failure with the error's
// text.
void answer(const BridgeReply& reply, const util::Result<void>& r) {
  if (r)
    reply(true, null_json());
  else
    reply(false, error_json(r.error().text()));
}

// Serves twice: as the argument check of the dialog operations and, once that has passed, to read
// the filters for the chooser. The first bad element fails the whole list.
util::Result<std::vector<DialogFilter>> read_filters(const util::Json& v) {
  if (!v.is_array()) return util::fail(util::invalid_type(v, "a sequence"));
  std::vector<DialogFilter> out;
  for (const util::Json& f : v) {
    auto filter = read_filter(f);
    if (!filter) return util::fail(filter.error());
    out.push_back(std::move(*filter));
  }
  return out;
}

void add_filters(GtkFileChooser* chooser, const util::Json& args) {
  // A missing and a null list mean the same: the chooser gets no filter.
  if (!args.contains("filters") || args["filters"].is_null()) return;
  const std::vector<DialogFilter> filters = read_filters(args["filters"]).value();  // checked already
  for (const DialogFilter& f : filters) {
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, f.name.c_str());
    // Extensions come without the dot: "pdf" becomes the pattern "*.pdf".
    for (const std::string& e : f.extensions) gtk_file_filter_add_pattern(filter, ("*." + e).c_str());
    gtk_file_chooser_add_filter(chooser, filter);  // takes the floating reference
  }
}

// Without a file manager service: open the folder that holds the item.
void reveal_fallback(const std::string& path, const BridgeReply& reply) {
  gchar* parent = g_path_get_dirname(path.c_str());
  GFile* dir = g_file_new_for_path(parent);
  gchar* uri = g_file_get_uri(dir);
  GError* error = nullptr;
  bool ok = g_app_info_launch_default_for_uri(uri, nullptr, &error);
  // The message belongs to the error, so it is copied before the error is cleared.
  std::string text = error ? error->message : "";
  g_clear_error(&error);
  g_free(uri);
  g_object_unref(dir);
  g_free(parent);
  if (ok)
    reply(true, null_json());
  else
    reply(false, error_json(text));
}

// What the response handler needs after file_dialog has returned. The handler owns it and also
// releases the dialog.
struct DialogState {
  GtkFileChooserNative* dialog;
  BridgeReply reply;
};

}  // namespace

util::Result<DialogFilter> read_filter(const util::Json& v) {
  util::RecordReader r(v, "struct DialogFilter");
  DialogFilter f;
  f.name = r.text("name");
  f.extensions = r.text_list("extensions", true);
  return r.finish(std::move(f));
}

// The admission check comes before the launch, so a refused address never reaches the desktop.
// Success means that the launch was accepted, not that a page was shown.
util::Result<void> open_admitted_url(const std::string& url, bool names_program) {
  if (!url_admitted(url, names_program)) return util::fail("refused to open " + url);
  GError* error = nullptr;
  if (!g_app_info_launch_default_for_uri(url.c_str(), nullptr, &error)) {
    std::string text = error ? error->message : "no handler";
    g_clear_error(&error);
    return util::fail(text);
  }
  return {};
}

// File names on Linux are bytes, while the answer travels as JSON text, which must be UTF-8. A
// name that is not valid UTF-8 is refused, since replacing its bad bytes would name another file.
util::Result<std::string> chosen_path(const char* filename) {
  std::string path(filename);
  if (g_utf8_validate(path.data(), static_cast<gssize>(path.size()), nullptr)) return path;
  // Valid UTF-8 with the bad bytes replaced: good enough to show in the message, not to open the
  // file.
  gchar* display = g_filename_display_name(filename);
  std::string shown(display);
  g_free(display);
  return util::fail(
      fmt::format("o nome de {} não é texto UTF-8 válido; o Molvara não o pode usar sem o trocar por outro: "
                  "mude-lhe o nome "
                  "ou escolha outro",
                  shown));
}

// Builds and shows the dialog, then returns without waiting; the reply is sent by the response
// handler. The arguments have been checked by call before this runs.
void ShellOps::file_dialog(bool save, const util::Json& options, const BridgeReply& reply) {
  // A save never picks a folder, so the option is read for opening only.
  bool directory = !save && app::arg_opt_bool(options, "directory").value_or(false);
  GtkFileChooserAction action = save        ? GTK_FILE_CHOOSER_ACTION_SAVE
                                : directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER
                                            : GTK_FILE_CHOOSER_ACTION_OPEN;
  std::string title = app::arg_opt_text(options, "title").value_or("");
  GtkFileChooserNative* dialog =
      gtk_file_chooser_native_new(title.empty() ? nullptr : title.c_str(), window_, action, nullptr, nullptr);
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  std::string default_path = app::arg_opt_text(options, "defaultPath").value_or("");
  if (!default_path.empty()) {
    if (save && !g_file_test(default_path.c_str(), G_FILE_TEST_IS_DIR)) {
      // A proposed name, possibly inside a folder.
      gchar* dir = g_path_get_dirname(default_path.c_str());
      gchar* base = g_path_get_basename(default_path.c_str());
      // A bare name such as "nota.pdf" has the dirname ".", which would move the dialog to the
      // working directory; so the folder is set only when the path has a slash. "/home/a/nota.pdf"
      // gives the folder "/home/a" and the name "nota.pdf".
      if (default_path.find('/') != std::string::npos) gtk_file_chooser_set_current_folder(chooser, dir);
      gtk_file_chooser_set_current_name(chooser, base);
      g_free(dir);
      g_free(base);
    } else {
      gtk_file_chooser_set_current_folder(chooser, default_path.c_str());
    }
  }
  if (save) gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
  add_filters(chooser, options);
  // Freed by the response handler, which must therefore run only once for each dialog.
  auto* state = new DialogState{dialog, reply};
  g_signal_connect(dialog, "response", G_CALLBACK(+[](GtkNativeDialog*, gint response, gpointer data) {
                     std::unique_ptr<DialogState> s(static_cast<DialogState*>(data));
                     // Cancelling or closing the dialog is no failure: the page gets null with ok
                     // still true. The same holds when the accepted choice has no local path.
                     std::string answer = null_json();
                     bool ok = true;
                     if (response == GTK_RESPONSE_ACCEPT) {
                       gchar* path = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(s->dialog));
                       if (path) {
                         util::Result<std::string> chosen = chosen_path(path);
                         ok = chosen.has_value();
                         answer = ok ? util::Json(*chosen).dump() : error_json(chosen.error().text());
                         g_free(path);
                       }
                     }
                     // Gives up the reference that gtk_file_chooser_native_new returned; until
                     // here it kept the dialog alive.
                     g_object_unref(s->dialog);
                     s->reply(ok, answer);
                   }),
                   state);
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

// Asks the file manager over D-Bus to show the items selected in their folders. When there is no
// session bus or the call fails, reveal_fallback opens the folder of the first path and the others
// are left out.
void ShellOps::reveal_items(const util::Json& args, const BridgeReply& reply) {
  const util::Json& paths = args["paths"];
  if (paths.empty()) {
    reply(false, error_json("reveal_items needs a list of paths"));
    return;
  }
  std::vector<std::string> uris;
  for (const util::Json& p : paths) {
    GFile* file = g_file_new_for_path(p.get<std::string>().c_str());
    gchar* uri = g_file_get_uri(file);
    uris.emplace_back(uri);
    g_free(uri);
    g_object_unref(file);
  }
  GVariantBuilder builder;
  g_variant_builder_init(&builder, G_VARIANT_TYPE("as"));
  for (const std::string& u : uris) g_variant_builder_add(&builder, "s", u.c_str());
  struct Call {
    BridgeReply reply;
    std::string first;
  };
  // Owned by the D-Bus callback, or deleted below when there is no bus to call.
  auto* call = new Call{reply, paths.front().get<std::string>()};
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (!bus) {
    // Normally g_variant_new consumes the builder; on this path nothing does, so its strings are
    // released by hand.
    g_variant_builder_clear(&builder);
    reveal_fallback(call->first, call->reply);
    delete call;
    return;
  }
  // The call does not block the main loop. After 5000 ms without an answer it fails, and the
  // callback turns to the fallback.
  g_dbus_connection_call(
      bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1", "org.freedesktop.FileManager1",
      "ShowItems", g_variant_new("(ass)", &builder, ""), nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr,
      +[](GObject* source, GAsyncResult* res, gpointer data) {
        std::unique_ptr<Call> c(static_cast<Call*>(data));
        GError* error = nullptr;
        GVariant* ret = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), res, &error);
        // The error is dropped because the fallback makes its own attempt and reports that result.
        g_clear_error(&error);
        if (ret) {
          g_variant_unref(ret);
          c->reply(true, null_json());
        } else {
          reveal_fallback(c->first, c->reply);
        }
      },
      call);
  // The pending call holds its own reference to the connection.
  g_object_unref(bus);
}

// The complete list of what the page may ask for: call refuses a name that is not here. The table
// is built on first use and then shared.
const std::vector<Operation>& shell_operations() {
  using app::ArgSpec;
  using app::ArgType;
  static const std::vector<Operation> table = [] {
    const ArgSpec title{.key = "title", .type = ArgType::Text, .optional = true};
    const ArgSpec default_path{.key = "defaultPath", .type = ArgType::Text, .optional = true};
    // Running read_filters as the check is what lets add_filters take its value without testing
    // for an error.
    const ArgSpec filters{
        .key = "filters", .type = ArgType::Record, .optional = true, .check = app::check_with(&read_filters)};
    const ArgSpec directory{.key = "directory", .type = ArgType::Bool, .optional = true};
    return std::vector<Operation>{
        {"open_dialog",
         {title, default_path, directory, filters},
         [](ShellOps& o, const util::Json& a, const BridgeReply& r) { o.file_dialog(false, a, r); }},
        {"save_dialog",
         {title, default_path, filters},
         [](ShellOps& o, const util::Json& a, const BridgeReply& r) { o.file_dialog(true, a, r); }},
        {"open_url",
         {{.key = "url", .type = ArgType::Text}, {.key = "with", .type = ArgType::Text, .optional = true}},
         [](ShellOps&, const util::Json& a, const BridgeReply& r) {
           // Only the presence of "with" is passed on, not its text.
           answer(r, open_admitted_url(app::arg_text(a, "url"), app::arg_opt_text(a, "with").has_value()));
         }},
        {"reveal_items",
         {{.key = "paths", .type = ArgType::TextList}},
         [](ShellOps& o, const util::Json& a, const BridgeReply& r) { o.reveal_items(a, r); }},
        // Linux asks nothing before showing a notification: permitted is the answer.
        {"notification_granted",
         {},
         [](ShellOps&, const util::Json&, const BridgeReply& r) { r(true, "true"); }},
        {"request_notification_permission",
         {},
         [](ShellOps&, const util::Json&, const BridgeReply& r) { r(true, util::Json("granted").dump()); }},
        {"show_notification",
         {{.key = "title", .type = ArgType::Text}, {.key = "body", .type = ArgType::Text, .optional = true}},
         [](ShellOps&, const util::Json& a, const BridgeReply& r) {
           show_notification(app::arg_text(a, "title"), app::arg_opt_text(a, "body").value_or(""));
           // Success means queued: the notification is sent later by a worker, and one dropped
           // there is not reported to the page.
           r(true, null_json());
         }},
        {"launch_at_login_enabled",
         {},
         [](ShellOps&, const util::Json&, const BridgeReply& r) {
           r(true, autostart_enabled() ? "true" : "false");
         }},
        {"enable_launch_at_login",
         {},
         [](ShellOps& o, const util::Json&, const BridgeReply& r) {
           answer(r, enable_autostart(o.program()));
         }},
        {"disable_launch_at_login",
         {},
         [](ShellOps&, const util::Json&, const BridgeReply& r) { answer(r, disable_autostart()); }},
    };
  }();
  return table;
}

// The name arrives without the prefix, which route has cut off. Each refusal here answers the
// reply itself and returns before a handler runs, so the reply is not called twice.
void ShellOps::call(const std::string& name, const util::Json& args, const BridgeReply& reply) {
  const std::vector<Operation>& operations = shell_operations();
  auto op =
      std::find_if(operations.begin(), operations.end(), [&](const Operation& o) { return o.name == name; });
  if (op == operations.end()) return reply(false, error_json("shell operation " + name + " not allowed"));
  // The prefix is put back so that the check sees the command under its full name.
  if (auto ok = app::check_args(std::string(kPrefix) + name, op->args, args); !ok)
    return reply(false, error_json(ok.error().text()));
  op->run(*this, args, reply);
}

}  // namespace shell
