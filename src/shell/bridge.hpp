#pragma once
// The command bridge between the page and the back end: the page posts {cmd, args, doc} to
// the "molvara" message handler and gets a promise; events go to the page's listener registry.
// Main thread only.
#include <webkit2/webkit2.h>

#include <functional>
#include <string>
#include <string_view>

#include "shell/bridge_reply.hpp"
#include "util/json.hpp"

namespace shell {

using BridgeRoute = std::function<void(const std::string& cmd, const util::Json& args, BridgeReply reply)>;

class Bridge {
 public:
  // `extra_script`, when not empty, runs in every document once it is parsed; `start_script`
  // before any of the page's own scripts.
  Bridge(WebKitWebView* view, BridgeRoute route, std::string extra_script = {},
         std::string start_script = {});
  ~Bridge();
  Bridge(const Bridge&) = delete;
  Bridge& operator=(const Bridge&) = delete;

  // Sends an event to every listener of the current document.
  void emit(std::string_view event, const std::string& payload_json);

 private:
  static gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                             gpointer self);
  static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self);
  // A fresh token for the next document, handed to it by a script run before the page's own.
  void new_document();
  bool from_embedded_page() const;

  WebKitWebView* view_;
  WebKitUserContentManager* manager_;
  BridgeRoute route_;
  std::string extra_script_;
  std::string start_script_;
  std::string doc_token_;
  gulong message_handler_ = 0;
  gulong load_handler_ = 0;
};

}  // namespace shell
