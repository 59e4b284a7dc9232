#pragma once
// Fetching and reading mail-client autoconfig documents (the XML that a domain, or the public
// settings database, publishes about its mail servers).
#include <cstdint>
#include <optional>
#include <string>

namespace autodetect {

struct ImapServer {
  std::string host;
  std::uint16_t port = 993;
};

// GET over HTTPS with the detection's User-Agent, time-out and body limit; the body when it is
// valid UTF-8, nothing on any failure (also a redirect to anything but https).
std::optional<std::string> http_get(const std::string& url);

// The first usable IMAP server of the document, placeholders filled from `address` (the
// address as typed, trimmed). Plain text search, no XML parser.
std::optional<ImapServer> parse_autoconfig(const std::string& document, const std::string& address);

}  // namespace autodetect
