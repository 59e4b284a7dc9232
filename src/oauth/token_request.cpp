/*
 * Posts a form to a token endpoint through libcurl and turns the answer into a TokenResponse or an
 * error. token_request encodes the form, lets two callbacks fill one Exchange during the transfer,
 * then hands the collected body to parse_token_response. A transfer that breaks before the
 * answer's head is complete counts as a lost connection, later as an unexpected answer. An error
 * reported by the provider comes back in its own words.
 */
#include "oauth/token_request.hpp"

#include <cstdlib>
#include <memory>

#include "oauth/overrides.hpp"
#include "util/curl_lib.hpp"
#include "util/json.hpp"
#include "util/json_read.hpp"
#include "util/percent.hpp"

namespace oauth {
namespace {

// Shared by both callbacks through libcurl's user pointer, so it has to live until easy_perform
// returns.
struct Exchange {
  std::string body;
  bool head_done = false;  // the status line and every header of the final answer arrived
};

// libcurl calls this once per header line, without a terminating zero, and aborts the transfer if
// the returned count differs from the one given. With a 100 Continue, head_done goes true at its
// blank line, false at the next "HTTP/" line and true again at the final blank line.
size_t on_header(char* data, size_t size, size_t n, void* user) {
  auto* ex = static_cast<Exchange*>(user);
  std::string_view line(data, size * n);
  if (line.starts_with("HTTP/"))
    ex->head_done = false;  // a 100 Continue is followed by another head
  else if (line == "\r\n" || line == "\n")
    ex->head_done = true;
  return size * n;
}

// The body arrives in pieces of any size, so each is appended.
size_t on_body(char* data, size_t size, size_t n, void* user) {
  static_cast<Exchange*>(user)->body.append(data, size * n);
  return size * n;
}

}  // namespace

// Pairs keep their order and duplicates stay. For example {"scope", "a b"} and {"x", "1&2"} give
// "scope=a+b&x=1%262".
std::string form_encode(const Form& form) {
  // The form encoding: "*", "-", "." and "_" stay, a space is "+".
  auto encode = [](const std::string& s) { return util::percent_encode(s, "*-._", true); };
  std::string out;
  for (std::size_t i = 0; i < form.size(); ++i) {
    if (i) out += '&';
    out += encode(form[i].first) + '=' + encode(form[i].second);
  }
  return out;
}

// An "error" member is still a successful read here; token_request decides what it means. Absent
// and null members leave their slot empty, other non-string values fail the whole read.
util::Result<TokenResponse> parse_token_response(const std::string& body) {
  util::Json j;
  try {
    j = util::Json::parse(body);
  } catch (const util::Json::exception& e) {
    return util::fail(util::parse_error_text(e));
  }
  if (!j.is_object()) return util::fail("the answer is not a JSON object");
  TokenResponse r;
  std::pair<const char*, std::optional<std::string>*> fields[] = {
      {"access_token", &r.access_token},
      {"refresh_token", &r.refresh_token},
      {"id_token", &r.id_token},
      {"error", &r.error},
      {"error_description", &r.error_description}};
  for (auto& [key, slot] : fields) {
    auto it = j.find(key);
    if (it == j.end() || it->is_null()) continue;
    if (!it->is_string()) return util::fail(std::string("field `") + key + "` is not a string");
    *slot = it->get<std::string>();
  }
  return r;
}

util::Result<TokenResponse> token_request(Provider p, const std::string& endpoint, const Form& form) {
  std::string name(display_name(p));
  std::string why;
  const util::CurlLib* http = util::curl_lib(&why);
  if (!http) return util::fail(util::Error(why).context("sem ligação à " + name));
  util::CurlEasy curl(http->easy_init());
  if (!curl)
    return util::fail(util::Error("could not create the HTTP client").context("sem ligação à " + name));
  std::string url = effective_url(endpoint);
  std::string body = form_encode(form);
  Exchange ex;
  // Zeroed because libcurl may leave it untouched; an empty buffer then selects easy_strerror
  // below.
  char errbuf[CURL_ERROR_SIZE] = {};
  auto timeout = overrides().token_timeout;
  curl_slist* headers = http->slist_append(nullptr, "Content-Type: application/x-www-form-urlencoded");
  util::CurlList header_guard(headers);
  CURL* c = curl.get();
  http->easy_setopt(c, CURLOPT_URL, url.c_str());
  http->easy_setopt(c, CURLOPT_PROTOCOLS_STR, "https");
  http->easy_setopt(c, CURLOPT_POST, 1L);
  // libcurl keeps only this pointer, so `body` must outlive the transfer. The explicit size spares
  // it from searching for a terminating zero.
  http->easy_setopt(c, CURLOPT_POSTFIELDS, body.c_str());
  http->easy_setopt(c, CURLOPT_POSTFIELDSIZE, static_cast<long>(body.size()));
  http->easy_setopt(c, CURLOPT_HTTPHEADER, headers);
  http->easy_setopt(c, CURLOPT_USERAGENT, "MolvaraMail");
  http->easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(timeout.count()));
  // Keeps libcurl from using signals for timeouts, which would affect the whole process.
  http->easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  // The form goes to the given endpoint only; a redirect answer is read like any other body.
  http->easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
  http->easy_setopt(c, CURLOPT_ERRORBUFFER, errbuf);
  http->easy_setopt(c, CURLOPT_HEADERFUNCTION, on_header);
  http->easy_setopt(c, CURLOPT_HEADERDATA, &ex);
  http->easy_setopt(c, CURLOPT_WRITEFUNCTION, on_body);
  http->easy_setopt(c, CURLOPT_WRITEDATA, &ex);
  // The same trust store as the IMAP connections: the system's, or the file tests name.
  if (const char* ca = std::getenv("SSL_CERT_FILE"); ca && *ca) http->easy_setopt(c, CURLOPT_CAINFO, ca);
  CURLcode rc = http->easy_perform(c);
  if (rc != CURLE_OK) {
    std::string why = errbuf[0] ? std::string(errbuf) : http->easy_strerror(rc);
    if (!ex.head_done) return util::fail(util::Error(why).context("sem ligação à " + name));
    return util::fail(util::Error(why).context("resposta inesperada da " + name));
  }
  auto parsed = parse_token_response(ex.body);
  if (!parsed) return util::fail(parsed.error().context("resposta inesperada da " + name));
  // The provider's error wins even when tokens came along. Only the first line of its description
  // is kept: "expired\r\nTrace: 1" becomes "expired".
  if (parsed->error) {
    std::string desc = parsed->error_description.value_or("");
    if (auto lf = desc.find('\n'); lf != std::string::npos) {
      desc.resize(lf);
      if (!desc.empty() && desc.back() == '\r') desc.pop_back();
    }
    return util::fail(*parsed->error + ": " + desc);
  }
  return *parsed;
}

}  // namespace oauth
