#include "shell/page_text.hpp"

#include <glib.h>

#include "shell/config.hpp"

namespace shell {

std::optional<std::string> message_json(JSCValue* value) {
  if (!jsc_value_is_object(value)) return std::nullopt;
  char* text = jsc_value_to_json(value, 0);
  if (!text) return std::nullopt;
  std::string out(text);
  g_free(text);
  return out;
}

void send_reply(WebKitScriptMessageReply* reply, bool ok, const std::string& text) {
  // The error message is the reply's only form that takes a plain string: the page's bridge
  // tells an answer from a failure by the mark.
  const std::string message = ok ? std::string(kAnswerMark) + text : text;
  webkit_script_message_reply_return_error_message(reply, message.c_str());
}

void run_in_page(WebKitWebView* view, const std::string& script) {
  // Ends in undefined, so WebKit has nothing of the page's to carry back.
  const std::string source = script + "\nvoid 0;";
  webkit_web_view_evaluate_javascript(view, source.c_str(), static_cast<gssize>(source.size()), nullptr,
                                      nullptr, nullptr, nullptr, nullptr);
}

}  // namespace shell
