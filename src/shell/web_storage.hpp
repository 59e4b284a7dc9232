#pragma once
// Where the webview keeps its own storage (local storage, databases, caches).
#include <webkit2/webkit2.h>

namespace shell {

// The context of the program's views, storing under the program's data folder ("webview") and
// its cache folder ("webview"), with the storage of builds that kept it elsewhere carried over.
WebKitWebContext* create_web_context();

}  // namespace shell
