#include "autodetect/probe.hpp"

#include "autodetect/net_settings.hpp"
#include "imap_src/tls_stream.hpp"
#include "util/utf8.hpp"

namespace autodetect {
namespace {

constexpr std::uint16_t kImapsPort = 993;
// A greeting is one short line; a peer that streams without a line feed is no IMAP server.
constexpr std::size_t kMaxGreeting = 65536;

}  // namespace

bool probe_imap(const std::string& host) {
  const NetSettings net = net_settings();
  Endpoint to{host, kImapsPort};
  if (net.hosts) {
    auto found = net.hosts->find(host);
    if (found == net.hosts->end()) return false;
    to = found->second;
  }
  imap_src::TlsTimeouts timeouts{net.probe_connect, net.probe_read, net.probe_read};
  auto stream = imap_src::TlsStream::connect(to.host, to.port, timeouts);
  if (!stream) return false;

  std::string line;
  char buf[1024];
  while (line.find('\n') == std::string::npos) {
    auto n = stream->read_some(buf, sizeof buf);
    if (!n) {
      if (!n.error().closed) return false;
      break;  // the server closed first: judge what came
    }
    line.append(buf, *n);
    if (line.size() > kMaxGreeting) return false;
  }
  stream->close();
  if (auto lf = line.find('\n'); lf != std::string::npos) line.resize(lf + 1);
  if (!util::valid_utf8(line)) return false;
  return line.starts_with("* OK") || line.starts_with("* PREAUTH");
}

}  // namespace autodetect
