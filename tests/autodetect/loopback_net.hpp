#pragma once
// Keeps every exchange of the detection on loopback for one test: a trusted throw-away CA, a
// DNS stub, HTTPS servers and greeting servers under the host names the detection asks for.
// Hosts that were not routed are unreachable. The settings are restored afterwards.
#include <memory>
#include <string>
#include <vector>

#include "autodetect/net_settings.hpp"
#include "fixtures/dns_stub.hpp"
#include "fixtures/https_server.hpp"
#include "fixtures/test_ca.hpp"
#include "greeting_server.hpp"

namespace autodetect_test {

class LoopbackNet {
 public:
  LoopbackNet();
  ~LoopbackNet();

  fixtures::TestCa ca;
  fixtures::DnsStub dns;
  autodetect::NetSettings settings;

  // Sends `host` to 127.0.0.1:port (HTTP whatever the port in the address; probes instead of 993).
  void route(const std::string& host, std::uint16_t port);
  // An HTTPS server with a certificate for `names`, each routed to it.
  fixtures::HttpServer& https(const std::vector<std::string>& names, fixtures::HttpServer::Handler handler);
  // A TLS greeting server (certificate for 127.0.0.1) routed as `host`.
  GreetingServer& greeter(const std::string& host, const std::string& greeting,
                          std::chrono::milliseconds delay = {});
  void apply();

 private:
  std::vector<std::unique_ptr<fixtures::HttpServer>> http_;
  std::vector<std::unique_ptr<GreetingServer>> greeters_;
};

}  // namespace autodetect_test
