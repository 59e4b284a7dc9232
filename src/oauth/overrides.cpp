/*
 * Keeps one process-wide set of overrides behind a mutex and maps addresses through it. Readers
 * get copies, so a later change doesn't reach a caller already holding one.
 */
#include "oauth/overrides.hpp"

#include <mutex>

namespace oauth {
namespace {

std::mutex& guard() {
  static std::mutex m;
  return m;
}
Overrides& current() {
  static Overrides o;
  return o;
}

}  // namespace

Overrides overrides() {
  std::lock_guard lock(guard());
  return current();
}

void set_overrides(Overrides o) {
  std::lock_guard lock(guard());
  current() = std::move(o);
}

std::string effective_url(const std::string& url) {
  std::lock_guard lock(guard());
  for (const auto& [from, to] : current().origins) {
    if (url.compare(0, from.size(), from) == 0 && (url.size() == from.size() || url[from.size()] == '/'))
      return to + url.substr(from.size());
  }
  return url;
}

Endpoint effective_imap(const std::string& host, std::uint16_t port) {
  std::lock_guard lock(guard());
  auto it = current().imap.find(host + ":" + std::to_string(port));
  if (it != current().imap.end()) return it->second;
  return {host, port};
}

}  // namespace oauth
