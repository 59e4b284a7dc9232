#pragma once
// Where the detection's network traffic goes. By default: the system resolver configuration,
// the real hosts and the client's built-in authorities. Only a test replaces these settings
// (through `replace_net_settings`), to keep every exchange on loopback.
#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>

namespace autodetect {

struct Endpoint {
  std::string host;  // the name or address actually connected to
  std::uint16_t port = 0;
};

struct NetSettings {
  // The one DNS server asked, with its own retry settings; the system configuration when unset.
  std::optional<Endpoint> dns_server;
  int dns_retrans_seconds = 1;
  int dns_retries = 1;
  // The whole-request time-out of an HTTP GET.
  std::chrono::milliseconds http_timeout{6000};
  // A CA bundle for HTTPS instead of the built-in one; empty: the built-in one.
  std::string ca_file;
  // Probe time-outs.
  std::chrono::milliseconds probe_connect{3000};
  std::chrono::milliseconds probe_read{4000};
  // When set, the only hosts that HTTP GETs and probes can reach, each sent to its endpoint (for
  // HTTP: whatever the port in the address); every other host fails as unresolvable.
  std::optional<std::map<std::string, Endpoint>> hosts;
};

// The settings in force (a copy).
NetSettings net_settings();
// Test-only: replaces the settings for the whole process until `restore_net_settings`.
void replace_net_settings(NetSettings settings);
void restore_net_settings();

}  // namespace autodetect
