#include <curl/curl.h>

#include <memory>
#include <mutex>

#include "autodetect/autoconfig.hpp"
#include "autodetect/net_settings.hpp"
#include "util/utf8.hpp"

namespace autodetect {
namespace {

constexpr std::size_t kBodyLimit = 262144;
constexpr const char* kUserAgent = "MolvaraMail-autoconfig";

struct Body {
  std::string text;
  bool too_long = false;
};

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

struct CurlFree {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct SlistFree {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

// The host part of an absolute URL ("scheme://host[:port]/..."), without brackets or user info.
std::string host_of(const std::string& url) {
  std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> u(curl_url(), &curl_url_cleanup);
  char* host = nullptr;
  if (!u || curl_url_set(u.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK ||
      curl_url_get(u.get(), CURLUPART_HOST, &host, 0) != CURLUE_OK)
    return "";
  std::string out(host);
  curl_free(host);
  return out;
}

}  // namespace

std::optional<std::string> http_get(const std::string& url) {
  static std::once_flag init;
  std::call_once(init, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });

  const NetSettings net = net_settings();
  std::unique_ptr<CURL, CurlFree> curl(curl_easy_init());
  if (!curl) return std::nullopt;
  CURL* c = curl.get();
  Body body;
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_USERAGENT, kUserAgent);
  curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(net.http_timeout.count()));
  curl_easy_setopt(c, CURLOPT_FAILONERROR, 1L);
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(c, CURLOPT_MAXREDIRS, 10L);
  // A guessed server must never travel in clear text: neither the first request nor any
  // redirect may leave https.
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "https");
  curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(kBodyLimit));
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &on_data);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &body);
  if (!net.ca_file.empty()) curl_easy_setopt(c, CURLOPT_CAINFO, net.ca_file.c_str());

  std::unique_ptr<curl_slist, SlistFree> connect_to;
  if (net.hosts) {
    // The first request must go to a listed host; every listed host is sent to its endpoint.
    if (!net.hosts->contains(host_of(url))) return std::nullopt;
    curl_slist* list = nullptr;
    for (const auto& [name, to] : *net.hosts)
      list = curl_slist_append(list, (name + "::" + to.host + ":" + std::to_string(to.port)).c_str());
    connect_to.reset(list);
    curl_easy_setopt(c, CURLOPT_CONNECT_TO, list);
    curl_easy_setopt(c, CURLOPT_PROXY, "");
  }

  if (curl_easy_perform(c) != CURLE_OK || body.too_long) return std::nullopt;
  if (!util::valid_utf8(body.text)) return std::nullopt;
  return std::move(body.text);
}

}  // namespace autodetect
