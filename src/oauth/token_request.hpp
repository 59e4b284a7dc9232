#pragma once
// One form POST to a provider's token endpoint and the reading of its JSON answer.
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "oauth/provider.hpp"
#include "util/error.hpp"

namespace oauth {

struct TokenResponse {
  std::optional<std::string> access_token;
  std::optional<std::string> refresh_token;
  std::optional<std::string> id_token;
  std::optional<std::string> error;
  std::optional<std::string> error_description;
};

using Form = std::vector<std::pair<std::string, std::string>>;

// application/x-www-form-urlencoded, as the WHATWG URL standard serializes it.
std::string form_encode(const Form& form);

// Reads a token endpoint's body; the error is the reader's own description.
util::Result<TokenResponse> parse_token_response(const std::string& body);

// Blocking; 30 s for the whole exchange. An HTTP error status is not a failure by itself: the
// body is read like any other.
util::Result<TokenResponse> token_request(Provider p, const std::string& endpoint, const Form& form);

}  // namespace oauth
