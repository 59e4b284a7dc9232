
/*
 * Fetches one document over HTTPS into memory and gives it back only when the transfer succeeded,
 * stayed within the size limit and is valid UTF-8. Each failure ends in the same nullopt, so
 * callers cannot tell a time-out from a missing page. The settings are copied once at the start,
 * and curl hands the body piece by piece to on_data, which gathers it in a Body on http_get's
 * stack.
 */
#include <memory>

#include "autodetect/autoconfig.hpp"
#include "autodetect/net_settings.hpp"
#include "util/curl_lib.hpp"
#include "util/utf8.hpp"

namespace autodetect {
namespace {

constexpr std::size_t kBodyLimit = 262144;
constexpr const char* kUserAgent = "MolvaraMail-autoconfig";

struct Body {
  std::string text;
  bool too_long = false;
};

// Curl takes a return value other than the bytes offered as a write error and ends the transfer.
// The size is tested before appending, so the text never passes the limit: with 262,000 bytes
// held, a piece of 144 is kept and one of 145 is refused.
std::size_t on_data(char* data, std::size_t size, std::size_t count, void* user) {
  auto* body = static_cast<Body*>(user);
  std::size_t n = size * count;
  if (body->text.size() + n > kBodyLimit) {
    body->too_long = true;
    return 0;  // aborts the transfer
  }
  body->text.append(data, n);
  return n;
}

// The host part of an absolute URL ("scheme://host[:port]/..."), without brackets or user info.
std::string host_of(const util::CurlLib& http, const std::string& url) {
  std::unique_ptr<CURLU, decltype(http.url_cleanup)> u(http.url(), http.url_cleanup);
  char* host = nullptr;
  if (!u || http.url_set(u.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK ||
      http.url_get(u.get(), CURLUPART_HOST, &host, 0) != CURLUE_OK)
    return "";
  // Copied before free_text, since the string belongs to curl.
  std::string out(host);
  http.free_text(host);
  return out;
}

}  // namespace

std::optional<std::string> http_get(const std::string& url) {
  const util::CurlLib* http = util::curl_lib();
  if (!http) return std::nullopt;
  const NetSettings net = net_settings();
  util::CurlEasy curl(http->easy_init());
  if (!curl) return std::nullopt;
  CURL* c = curl.get();
  Body body;
  http->easy_setopt(c, CURLOPT_URL, url.c_str());
  http->easy_setopt(c, CURLOPT_HTTPGET, 1L);
  http->easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  http->easy_setopt(c, CURLOPT_USERAGENT, kUserAgent);
  http->easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(net.http_timeout.count()));
  // Without this, the body of a 404 page would count as a successful fetch.
  http->easy_setopt(c, CURLOPT_FAILONERROR, 1L);
  http->easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
  http->easy_setopt(c, CURLOPT_MAXREDIRS, 10L);
  // A guessed server must never travel in clear text: neither the first request nor any
  // redirect may leave https.
  http->easy_setopt(c, CURLOPT_PROTOCOLS_STR, "https");
  http->easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  // Refuses a body whose announced length is too large; on_data catches those that announce none.
  http->easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(kBodyLimit));
  http->easy_setopt(c, CURLOPT_WRITEFUNCTION, &on_data);
  http->easy_setopt(c, CURLOPT_WRITEDATA, &body);
  if (!net.ca_file.empty()) http->easy_setopt(c, CURLOPT_CAINFO, net.ca_file.c_str());

  // Curl keeps only the pointer to this list, so its owner must live until easy_perform has
  // returned.
  util::CurlList connect_to;
  if (net.hosts) {
    // The first request must go to a listed host; every listed host is sent to its endpoint.
    if (!net.hosts->contains(host_of(*http, url))) return std::nullopt;
    curl_slist* list = nullptr;
    for (const auto& [name, to] : *net.hosts)
      list = http->slist_append(list, (name + "::" + to.host + ":" + std::to_string(to.port)).c_str());
    connect_to.reset(list);
    http->easy_setopt(c, CURLOPT_CONNECT_TO, list);
    http->easy_setopt(c, CURLOPT_PROXY, "");
  }

  if (http->easy_perform(c) != CURLE_OK || body.too_long) return std::nullopt;
  if (!util::valid_utf8(body.text)) return std::nullopt;
  // A member of a local is not moved implicitly; without the move the text would be copied.
  return std::move(body.text);
}

}  // namespace autodetect
