#pragma once
// Does a host accept TLS on port 993 and greet like an IMAP server?
#include <string>

namespace autodetect {

// Connects, runs the TLS handshake with the host's name, reads the first line only and closes;
// sends nothing. True when that line begins with "* OK" or "* PREAUTH". Never reports an error.
bool probe_imap(const std::string& host);

}  // namespace autodetect
