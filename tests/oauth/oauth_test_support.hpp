#pragma once
// A fake token service on 127.0.0.1 that the providers' real addresses are sent to.
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "fixtures/https_server.hpp"
#include "fixtures/test_ca.hpp"
#include "oauth/overrides.hpp"
#include "util/base64.hpp"

namespace oauth_test {

// An unsigned ID token whose payload is the given JSON text.
inline std::string id_token(const std::string& payload) { return "h." + util::base64url(payload) + ".s"; }

using fixtures::form_pairs;

inline std::vector<std::string> keys(const std::vector<std::pair<std::string, std::string>>& pairs) {
  std::vector<std::string> out;
  for (const auto& p : pairs) out.push_back(p.first);
  return out;
}

// One fake token service answering for every provider origin; the overrides are restored
// when it goes.
class TokenService {
 public:
  explicit TokenService(fixtures::TestCa& ca, fixtures::HttpServer::Handler handler) {
    server_ = fixtures::HttpServer::https(ca, std::move(handler));
    std::string origin = server_->url("/");
    origin.pop_back();
    oauth::Overrides o = oauth::overrides();
    saved_ = o;
    for (const char* from :
         {"https://login.microsoftonline.com", "https://oauth2.googleapis.com", "https://accounts.zoho.com",
          "https://accounts.zoho.eu", "https://accounts.zoho.in"})
      o.origins[from] = origin;
    oauth::set_overrides(o);
  }
  ~TokenService() { oauth::set_overrides(saved_); }
  fixtures::HttpServer& server() { return *server_; }
  void set(fixtures::HttpServer::Handler h) { server_->set_handler(std::move(h)); }

 private:
  std::unique_ptr<fixtures::HttpServer> server_;
  oauth::Overrides saved_;
};

inline fixtures::HttpResponse json(const std::string& body, int status = 200) {
  return fixtures::HttpResponse::text(body, status, "application/json");
}

}  // namespace oauth_test
