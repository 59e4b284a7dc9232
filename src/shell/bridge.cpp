/*
 * Carries commands from the page's JavaScript to the route and brings answers and events back.
 * Each new load gets a fresh token, injected into the document as it starts; on_message passes a
 * command on only when the page is of the program's origin and the message repeats the current
 * token. The route receives a reply object it may answer after the handler has returned. emit
 * works the other way, by running a script in the page.
 */
#include "shell/bridge.hpp"

#include <glib.h>

#include <memory>
#include <utility>

#include "shell/config.hpp"
#include "shell/page_text.hpp"
#include "util/json_read.hpp"

namespace shell {

namespace {

// Compared for equality only; its form carries no meaning.
std::string random_token() {
  return std::to_string(g_random_int()) + "-" + std::to_string(g_random_int()) + "-" +
         std::to_string(g_get_monotonic_time());
}

// The page always gets a failure as the JSON object {"code", "text"}: the command table's
// failures come so already; the shell's own (a JSON string of the text) get a null code.
std::string failure_message(const std::string& json) {
  // Filled in before parsing, so text that is not JSON, or is a number or an array, goes out raw
  // under "text". The JSON string "gone" becomes {"code": null, "text": "gone"}, and an object
  // passes unchanged.
  util::Json out = util::Json::object();
  out["code"] = nullptr;
  out["text"] = json;
  try {
    util::Json parsed = util::Json::parse(json);
    if (parsed.is_object()) return json;
    if (parsed.is_string()) out["text"] = parsed;
  } catch (const std::exception&) {
  }
  // Invalid UTF-8 is replaced here, since a throwing dump would leave the page without its answer.
  return out.dump(-1, ' ', false, util::Json::error_handler_t::replace);
}

// Keeps the reply alive until the answer arrives: it holds nothing of the page's JavaScript, so
// it may wait as long as the answer takes. Main thread only, its release included.
struct PendingReply {
  WebKitScriptMessageReply* reply;
  explicit PendingReply(WebKitScriptMessageReply* r) : reply(webkit_script_message_reply_ref(r)) {}
  // A copy would release the same reference twice.
  PendingReply(const PendingReply&) = delete;
  PendingReply& operator=(const PendingReply&) = delete;
  ~PendingReply() { webkit_script_message_reply_unref(reply); }
  void answer(bool ok, const std::string& json) { send_reply(reply, ok, ok ? json : failure_message(json)); }
};

// The text is first made a JSON string, the form failure_message unwraps.
void refuse(WebKitScriptMessageReply* reply, const std::string& text) {
  send_reply(reply, false, failure_message(util::Json(text).dump()));
}

// Scripts go into the top frame only, so a subframe is not given the token. The manager takes its
// own reference, hence the unref.
void add_script(WebKitUserContentManager* manager, const std::string& source,
                WebKitUserScriptInjectionTime when) {
  WebKitUserScript* script =
      webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, when, nullptr, nullptr);
  webkit_user_content_manager_add_script(manager, script);
  webkit_user_script_unref(script);
}

}  // namespace

Bridge::Bridge(WebKitWebView* view, BridgeRoute route, std::string extra_script, std::string start_script)
    : view_(WEBKIT_WEB_VIEW(g_object_ref(view))),
      manager_(WEBKIT_USER_CONTENT_MANAGER(g_object_ref(webkit_web_view_get_user_content_manager(view)))),
      route_(std::move(route)),
      extra_script_(std::move(extra_script)),
      start_script_(std::move(start_script)) {
  // The signal's detail must equal the registered handler name. Connecting before registering
  // leaves no moment in which a message could arrive unheard.
  std::string name(kBridgeHandler);
  message_handler_ = g_signal_connect(manager_, ("script-message-with-reply-received::" + name).c_str(),
                                      G_CALLBACK(&Bridge::on_message), this);
  webkit_user_content_manager_register_script_message_handler_with_reply(manager_, name.c_str(), nullptr);
  load_handler_ = g_signal_connect(view_, "load-changed", G_CALLBACK(&Bridge::on_load_changed), this);
  new_document();
}

// Both handlers hold a bare `this`, so they are disconnected first, while the references taken in
// the constructor still keep view and manager alive.
Bridge::~Bridge() {
  g_signal_handler_disconnect(manager_, message_handler_);
  g_signal_handler_disconnect(view_, load_handler_);
  g_object_unref(manager_);
  g_object_unref(view_);
}

void Bridge::new_document() {
  doc_token_ = random_token();
  // User scripts stay for later loads, so the one with the old token must go. This clears the
  // manager completely, which is why the start and extra scripts are added again each time.
  webkit_user_content_manager_remove_all_scripts(manager_);
  // The property is fixed, so page code cannot overwrite the token. dump supplies the quotes of
  // the JavaScript string.
  std::string source =
      "Object.defineProperty(window, '__molvaraDoc', {value: " + util::Json(doc_token_).dump() +
      ", writable: false, configurable: false});";
  add_script(manager_, source, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START);
  if (!start_script_.empty())
    add_script(manager_, start_script_, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START);
  if (!extra_script_.empty()) add_script(manager_, extra_script_, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_END);
}

void Bridge::on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self) {
  // From the start of a new load on, whatever the old document still sends is dropped.
  if (event == WEBKIT_LOAD_STARTED) static_cast<Bridge*>(self)->new_document();
}

// The slash ends the host, so an address whose host merely begins like the program's does not
// match. A view without an address is refused.
bool Bridge::from_embedded_page() const {
  const char* uri = webkit_web_view_get_uri(view_);
  std::string prefix = std::string(kOrigin) + "/";
  return uri && std::string_view(uri).starts_with(prefix);
}

gboolean Bridge::on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                            gpointer data) {
  auto* self = static_cast<Bridge*>(data);
  if (!self->from_embedded_page()) {
    refuse(reply, "refused: the page is not one of the program's own");
    return TRUE;
  }
  // Stays null when conversion or parsing fails, so the shape check below catches those cases too.
  util::Json message;
  if (auto text = message_json(value)) {
    if (auto parsed = util::parse_json_checked(*text)) message = std::move(*parsed);
  }
  if (!message.is_object() || !message.contains("cmd") || !message["cmd"].is_string()) {
    refuse(reply, "refused: a message is an object {cmd, args, doc}");
    return TRUE;
  }
  auto doc = message.find("doc");
  // A message queued by the previous document still carries the old token and ends here after a
  // reload.
  if (doc == message.end() || !doc->is_string() || doc->get<std::string>() != self->doc_token_) {
    refuse(reply, "refused: the document that sent this is gone");
    return TRUE;
  }
  // Missing and null args both reach the route as {}; other values pass as sent.
  util::Json args = message.contains("args") ? message["args"] : util::Json::object();
  if (args.is_null()) args = util::Json::object();

  // PendingReply takes its own reference, which keeps the reply valid after this handler returns.
  self->route_(message["cmd"].get<std::string>(), args,
               reply_on_main_loop(std::make_unique<PendingReply>(reply)));
  return TRUE;
}

// The payload is pasted in as code, so it must already be valid JSON, while the event name is
// quoted here. A "sync" event with {"n":1} calls window.__molvaraEmit("sync", {"n":1}); a page
// that has not defined the function ignores it.
void Bridge::emit(std::string_view event, const std::string& payload_json) {
  std::string script = "window.__molvaraEmit && window.__molvaraEmit(" +
                       util::Json(std::string(event)).dump() + ", " + payload_json + ");";
  run_in_page(view_, script);
}

}  // namespace shell
