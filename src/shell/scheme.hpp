#pragma once
// The app:// scheme: every request of the page to its own origin is answered from the
// embedded files.
#include <webkit2/webkit2.h>

#include <string>
#include <string_view>

#include "shell/assets.hpp"

namespace shell {

// The path of an app://localhost address without query or fragment; nothing for another host.
std::optional<std::string> request_path(std::string_view uri);

// Registers the scheme on the context, answered from `table` (which must outlive the context).
void register_app_scheme(WebKitWebContext* context, const AssetTable& table);

}  // namespace shell
