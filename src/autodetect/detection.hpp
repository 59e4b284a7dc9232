#pragma once
// The answer of a server-settings detection and the tables it is built from: the known consumer
// mail domains, the MX provider rules and the mail-routing gateways.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "util/error.hpp"
#include "util/json.hpp"

namespace autodetect {

struct Detection {
  std::string provider_id;
  std::string host;  // empty when nothing was found
  std::uint16_t port = 993;
  std::string source;  // a lower-case Portuguese phrase without a final full stop
  bool confident = true;
  std::vector<std::string> mx;
};

util::Json to_json(const Detection& d);

// A confident answer on port 993.
Detection det(const std::string& provider_id, const std::string& host, const std::string& source,
              const std::vector<std::string>& mx);

// The address as typed (trimmed) and its domain (trimmed, trailing dots removed, ASCII lower case).
struct Address {
  std::string address;
  std::string domain;
};
// Fails with "Escreva o e-mail completo, por exemplo ..." when there is no usable domain.
util::Result<Address> check_address(const std::string& email);

// The answer of the known-domain table for a lower-cased domain, or nullopt.
std::optional<Detection> by_known_domain(const std::string& domain);
// The answer of the first host that an MX provider rule recognises, carrying `hosts` as its MX list.
std::optional<Detection> by_mx(const std::vector<std::string>& hosts);
// The name of the gateway of the first MX host that lies under a gateway's domain, or nullopt.
std::optional<std::string> gateway_of(const std::vector<std::string>& mx);

}  // namespace autodetect
