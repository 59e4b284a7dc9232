/*
 * Swaps the detection's network settings for ones that lead to local servers, and puts the old
 * ones back on destruction. Servers started here add their host names through route, which changes
 * the local settings and then applies them as a whole. A test that edits settings directly must
 * call apply itself.
 */
#include "loopback_net.hpp"

namespace autodetect_test {

using namespace std::chrono_literals;

LoopbackNet::LoopbackNet() {
  ca.trust();
  settings.dns_server = autodetect::Endpoint{"127.0.0.1", dns.port()};
  settings.dns_retrans_seconds = 1;
  settings.dns_retries = 1;
  settings.http_timeout = 1500ms;
  settings.ca_file = ca.ca_file().string();
  settings.probe_connect = 1000ms;
  settings.probe_read = 1000ms;
  // Creates an empty host map, which route then dereferences.
  settings.hosts.emplace();
  apply();
}

LoopbackNet::~LoopbackNet() { autodetect::restore_net_settings(); }

void LoopbackNet::route(const std::string& host, std::uint16_t port) {
  (*settings.hosts)[host] = autodetect::Endpoint{"127.0.0.1", port};
  apply();
}

fixtures::HttpServer& LoopbackNet::https(const std::vector<std::string>& names,
                                         fixtures::HttpServer::Handler handler) {
  // Held by pointer until the net is destroyed, so growing the vector does not invalidate
  // references returned earlier.
  http_.push_back(fixtures::HttpServer::https(ca, names, std::move(handler)));
  for (const auto& n : names) route(n, http_.back()->port());
  return *http_.back();
}

GreetingServer& LoopbackNet::greeter(const std::string& host, const std::string& greeting,
                                     std::chrono::milliseconds delay) {
  greeters_.push_back(std::make_unique<GreetingServer>(ca.server_ctx(), greeting, delay));
  route(host, greeters_.back()->port());
  return *greeters_.back();
}

void LoopbackNet::apply() { autodetect::replace_net_settings(settings); }

}  // namespace autodetect_test
