/*
 * Finds an IMAP server in an autoconfig document by searching the text for tags. The document is
 * first cut into one piece per incomingServer element; the pieces are then tried in order, and the
 * first IMAP one that is not plain text decides the result.
 */
#include "autodetect/autoconfig.hpp"

#include <string_view>
#include <vector>

#include "util/ascii.hpp"
#include "util/utf8.hpp"

namespace autodetect {
namespace {

constexpr std::string_view kOpen = "<incomingServer";
constexpr std::string_view kClose = "</incomingServer>";

// The text after the exact opening tag <name> up to the next "<", trimmed.
std::optional<std::string> element_text(std::string_view server, std::string_view name) {
  // The tag must match exactly, so an element written with attributes or in other letter case is
  // not found.
  std::string tag = "<" + std::string(name) + ">";
  auto open = server.find(tag);
  if (open == std::string_view::npos) return std::nullopt;
  auto start = open + tag.size();
  auto end = server.find('<', start);
  if (end == std::string_view::npos) return std::nullopt;
  return std::string(util::trim_white(server.substr(start, end - start)));
}

std::optional<std::uint16_t> parse_port(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  unsigned value = 0;
  for (char c : text) {
    // Signs inside, spaces and letters reject the whole text. Checking the range after each digit
    // also keeps value from overflowing on long input: "65536" is refused at its last digit.
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<unsigned>(c - '0');
    if (value > 65535) return std::nullopt;
  }
  return static_cast<std::uint16_t>(value);
}

// The search resumes after the inserted text, so a replacement containing the placeholder cannot
// loop forever.
void replace_all(std::string& text, std::string_view what, std::string_view with) {
  for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size()))
    text.replace(at, what.size(), with);
}

}  // namespace

std::optional<ImapServer> parse_autoconfig(const std::string& document, const std::string& address) {
  auto at = address.find('@');
  std::string local = at == std::string::npos ? "" : address.substr(0, at);
  std::string domain = at == std::string::npos ? "" : address.substr(at + 1);

  std::vector<std::string_view> servers;
  std::string_view doc(document);
  for (auto pos = doc.find(kOpen); pos != std::string_view::npos;) {
    auto next = doc.find(kOpen, pos + kOpen.size());
    // Each piece runs from just after one opening tag to the next one, or to the end of the
    // document.
    servers.push_back(doc.substr(pos + kOpen.size(), next == std::string_view::npos
                                                         ? std::string_view::npos
                                                         : next - pos - kOpen.size()));
    pos = next;
  }

  for (std::string_view server : servers) {
    if (auto end = server.find(kClose); end != std::string_view::npos) server = server.substr(0, end);
    std::string_view head = server.substr(0, server.find('>'));
    // Only the opening tag's own attributes are searched, and the type must stand in double
    // quotes.
    if (head.find("\"imap\"") == std::string_view::npos) continue;
    std::string socket = element_text(server, "socketType").value_or("");
    if (util::iequals_ascii(socket, "plain")) continue;

    auto host = element_text(server, "hostname");
    // A chosen server without a hostname ends the search; later pieces are not tried.
    if (!host) return std::nullopt;
    replace_all(*host, "%EMAILDOMAIN%", domain);
    replace_all(*host, "%EMAILLOCALPART%", local);
    ImapServer out{*host, 993};
    // For STARTTLS the published port is ignored and 993 stays, so an entry with port 143 still
    // yields 993. Otherwise the published port is used, or 993 when it is missing or unreadable.
    if (!util::iequals_ascii(socket, "STARTTLS")) {
      if (auto text = element_text(server, "port")) out.port = parse_port(*text).value_or(993);
    }
    return out;
  }
  return std::nullopt;
}

}  // namespace autodetect
