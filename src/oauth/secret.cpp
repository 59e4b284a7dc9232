/*
 * Turns an OAuthSecret into one JSON text and back. Reading parses the text, checks that it is an
 * object, then takes the fields one after another through a shared lambda; the first fault ends
 * the read with an error. The key names are spelled out in both directions, so a key renamed in
 * one must be renamed in the other.
 */
#include "oauth/secret.hpp"

#include "util/json.hpp"

namespace oauth {

util::Result<std::string> to_text(const OAuthSecret& s) {
  try {
    util::Json j = util::Json::object();
    j["provider"] = wire_name(s.provider);
    j["refresh"] = s.refresh;
    j["client_id"] = s.client_id;
    // An absent optional is written as null, which parse_secret reads the same way as a missing
    // key.
    j["client_secret"] = s.client_secret ? util::Json(*s.client_secret) : util::Json(nullptr);
    j["tenant"] = s.tenant;
    j["accounts_server"] = s.accounts_server ? util::Json(*s.accounts_server) : util::Json(nullptr);
    // dump throws on a string that is not valid UTF-8, so it belongs inside the try.
    return j.dump();
  } catch (const util::Json::exception& e) {
    return util::fail(e.what());
  }
}

util::Result<OAuthSecret> parse_secret(const std::string& text) {
  util::Json j;
  try {
    j = util::Json::parse(text);  // the parser allows surrounding white space only
  } catch (const util::Json::exception&) {
    // Not the parser's words: they quote the bytes it stopped at, a piece of the refresh token.
    return util::fail("the stored secret is not JSON");
  }
  if (!j.is_object()) return util::fail("the stored secret is not a JSON object");
  OAuthSecret s;
  // Two layers come back: a failed Result for a wrong type or a missing required key, and an empty
  // optional for an optional key that is absent or null.
  auto text_field = [&](const char* key, bool required) -> util::Result<std::optional<std::string>> {
    auto it = j.find(key);
    if (it == j.end() || it->is_null()) {
      if (required) return util::fail(std::string("missing field `") + key + "`");
      return std::optional<std::string>();
    }
    if (!it->is_string()) return util::fail(std::string("field `") + key + "` is not a string");
    return std::optional<std::string>(it->get<std::string>());
  };
  auto provider = text_field("provider", false);
  if (!provider) return util::fail(provider.error());
  if (*provider) {
    auto p = provider_from_wire(**provider);
    if (!p) return util::fail(p.error());
    s.provider = *p;
  }
  auto refresh = text_field("refresh", true);
  if (!refresh) return util::fail(refresh.error());
  // The first star opens the Result, the second the optional, which cannot be empty here because
  // the field was required.
  s.refresh = **refresh;
  auto client_id = text_field("client_id", true);
  if (!client_id) return util::fail(client_id.error());
  s.client_id = **client_id;
  auto client_secret = text_field("client_secret", false);
  if (!client_secret) return util::fail(client_secret.error());
  s.client_secret = *client_secret;
  auto tenant = text_field("tenant", false);
  if (!tenant) return util::fail(tenant.error());
  // A missing or null tenant becomes an empty string, since this member is not optional.
  s.tenant = tenant->value_or("");
  auto server = text_field("accounts_server", false);
  if (!server) return util::fail(server.error());
  s.accounts_server = *server;
  return s;
}

bool looks_like_secret(const std::string& text) {
  return text.size() >= 2 && text[0] == '{' && text[1] == '"';
}

}  // namespace oauth
