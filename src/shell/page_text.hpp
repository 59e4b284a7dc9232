#pragma once
// The one rule for the page's JavaScript values: everything the program and the page exchange
// crosses as text, read or written within the WebKit call that hands it over; the program keeps,
// makes and hands back no JSCValue or JSCContext.
//
// Why: WebKit builds the values of script messages (and of script results) in a JavaScript
// context it shares and replaces after ten idle seconds, and reads a reply's value in whichever
// context is current when the reply is sent, whatever context the value belongs to. A value made
// later in the message's context (kept alive past WebKit's release of it), or in a context of the
// program's own, is read by another engine: its strings land in that engine's string table and
// are freed with their own, and the next use of the table crashed the program.
#include <webkit2/webkit2.h>

#include <optional>
#include <string>

namespace shell {

// The JSON text of a message's value; none when the value is not an object or has no JSON form.
// Only inside the signal handler that received the value.
std::optional<std::string> message_json(JSCValue* value);

// Answers a script message with text alone: the answer's JSON text behind the answer mark when
// `ok`, else the failure's text as it is. Main thread; any time before the reply is released.
void send_reply(WebKitScriptMessageReply* reply, bool ok, const std::string& text);

// Runs `script` in the page's current document; its result is not read. Main thread.
void run_in_page(WebKitWebView* view, const std::string& script);

}  // namespace shell
