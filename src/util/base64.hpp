#pragma once
// Base64 (RFC 4648): the standard alphabet with padding (SASL answers) and the URL-safe
// alphabet without padding (PKCE challenges, JWT payloads).
#include <optional>
#include <string>
#include <string_view>

namespace util {

std::string base64(std::string_view bytes);
// Strict: characters outside the alphabet, bad padding or a length that is not a whole number
// of quads give nothing.
std::optional<std::string> unbase64(std::string_view text);

std::string base64url(std::string_view bytes);
// Unpadded input; trailing "=" is tolerated.
std::optional<std::string> unbase64url(std::string_view text);

}  // namespace util
