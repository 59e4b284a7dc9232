#pragma once
// Values that tests replace: where the providers' services and IMAP hosts are really reached,
// the CA file, and how long the program waits. The program itself never changes them.
#include <chrono>
#include <cstdint>
#include <map>
#include <string>

namespace oauth {

struct Endpoint {
  std::string host;
  std::uint16_t port = 0;
};

struct Overrides {
  // "https://login.microsoftonline.com" -> "https://127.0.0.1:40123": the address is still
  // built and checked with the first origin, the request goes to the second.
  std::map<std::string, std::string> origins;
  // "imap.gmail.com:993" -> where that IMAP server is really reached.
  std::map<std::string, Endpoint> imap;
  std::chrono::milliseconds token_timeout{30'000};
  std::chrono::milliseconds browser_wait{300'000};
  std::uint16_t zoho_port = 47821;
};

Overrides overrides();
void set_overrides(Overrides o);

// The origin requests to `url` really go to (the override, or the url unchanged).
std::string effective_url(const std::string& url);
// Where an IMAP server is really reached.
Endpoint effective_imap(const std::string& host, std::uint16_t port);

}  // namespace oauth
