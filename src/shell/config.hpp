#pragma once
// The values the shell is built with: identity, the main window and the page policy.
#include <string_view>

namespace shell {

inline constexpr std::string_view kAppId = "com.pentrove.molvara-mail";
inline constexpr std::string_view kProductName = "Molvara Mail";
inline constexpr std::string_view kWindowTitle = "Pentrove Molvara Mail";
inline constexpr int kWindowWidth = 1360;
inline constexpr int kWindowHeight = 860;
inline constexpr int kWindowMinWidth = 1024;
inline constexpr int kWindowMinHeight = 680;

// The embedded files are served under this origin; the page is its "index.html".
inline constexpr std::string_view kScheme = "app";
inline constexpr std::string_view kOrigin = "app://localhost";
inline constexpr std::string_view kStartUrl = "app://localhost/index.html";

// The policy every page is served with, before the script hashes are added.
inline constexpr std::string_view kConfiguredCsp =
    "default-src 'self'; style-src 'self' 'unsafe-inline'; font-src 'self' data:; img-src 'self' data:; "
    "connect-src ipc: http://ipc.localhost";

// The language the interface speaks (and that the page's own `lang` names): the webview's form
// controls (the order of a date field's day, month and year) follow it, not the system locale.
inline constexpr const char* kPageLanguage = "pt-BR";

// The name of the page's message handler (window.webkit.messageHandlers.<name>).
inline constexpr std::string_view kBridgeHandler = "molvara";
// Marks an answer among the texts a reply carries; any other text is a failure. The page's
// bridge reads the same mark.
inline constexpr std::string_view kAnswerMark = "answer ";

}  // namespace shell
