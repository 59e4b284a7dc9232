/*
 * Asks the update service for its latest release and turns the reply into an UpdateInfo only when
 * that release is newer than the running version. The command's handler calls check_update, which
 * fetches the body over HTTPS and hands it to read_update_reply, where the versions are compared
 * as lists of numbers. A failure at any step and an up-to-date program both come out as none,
 * which the handler answers as JSON null.
 */
#include "app/update_check.hpp"

#include <cstdlib>
#include <memory>

#include "app/build_info.hpp"
#include "util/curl_lib.hpp"

namespace app {

namespace {

constexpr const char* kReleasePath = "/api/v1/extensions/molvara-mail/releases/latest/?current_version=";
// A release note is a few kilobytes; anything far larger is not the service.
constexpr std::size_t kMaxBody = 1 << 20;

// libcurl calls this for each piece of the body. Returning a count other than the one offered
// makes the transfer fail, so a body over 1,048,576 bytes ends as none in fetch rather than as a
// truncated text.
std::size_t collect(char* data, std::size_t size, std::size_t count, void* user) {
  auto* body = static_cast<std::string*>(user);
  std::size_t n = size * count;
  if (body->size() + n > kMaxBody) return 0;  // aborts the transfer
  body->append(data, n);
  return n;
}

std::optional<std::string> fetch(const std::string& url, std::chrono::milliseconds timeout) {
  const util::CurlLib* http = util::curl_lib();
  if (!http) return std::nullopt;
  util::CurlEasy curl(http->easy_init());
  if (!curl) return std::nullopt;
  std::string body;
  CURL* c = curl.get();
  http->easy_setopt(c, CURLOPT_URL, url.c_str());
  // A base address with any other scheme makes the transfer fail instead of going out unencrypted.
  http->easy_setopt(c, CURLOPT_PROTOCOLS_STR, "https");
  // Keeps libcurl from using signals for its time-outs, which matters because the command runs off
  // the main thread.
  http->easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  http->easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(timeout.count()));
  http->easy_setopt(c, CURLOPT_WRITEFUNCTION, collect);
  http->easy_setopt(c, CURLOPT_WRITEDATA, &body);
  // The same trust store override the program's other TLS clients honour.
  if (const char* ca = std::getenv("SSL_CERT_FILE"); ca && *ca) http->easy_setopt(c, CURLOPT_CAINFO, ca);
  // An HTTP error status still counts as CURLE_OK here; its body is returned and read_update_reply
  // decides whether it holds a release.
  if (http->easy_perform(c) != CURLE_OK) return std::nullopt;
  return body;
}

}  // namespace

util::Json to_json(const UpdateInfo& info) {
  return util::Json{
      {"version", info.version}, {"current", info.current}, {"url", info.url}, {"notes", info.notes}};
}

UpdateSettings UpdateSettings::from_build() {
  return UpdateSettings{update_base_address(), app::download_page(), program_version(),
                        std::chrono::seconds(20)};
}

// Everything that is not a digit only separates numbers: "v1.10.2-beta3" gives {1, 10, 2, 3}, and
// a text without digits gives an empty list.
std::vector<std::uint64_t> version_key(const std::string& text) {
  std::vector<std::uint64_t> key;
  int places = 0;
  std::size_t i = 0;
  while (i < text.size() && places < 4) {
    if (text[i] < '0' || text[i] > '9') {
      ++i;
      continue;
    }
    std::uint64_t value = 0;
    bool overflow = false;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
      auto digit = static_cast<std::uint64_t>(text[i] - '0');
      // Tests before multiplying, so value never wraps. At 1844674407370955161 a further digit 5
      // still fits exactly, while a 6 sets overflow. The loop then runs on to consume the rest of
      // the digits.
      if (value > (UINT64_MAX - digit) / 10) overflow = true;
      if (!overflow) value = value * 10 + digit;
    }
    ++places;  // a number too large is dropped but still takes its place
    if (!overflow) key.push_back(value);
  }
  return key;
}

std::optional<UpdateInfo> read_update_reply(const std::string& body, const UpdateSettings& settings) {
  auto reply = util::Json::parse(body, nullptr, /*allow_exceptions=*/false);
  if (reply.is_discarded() || !reply.is_object()) return std::nullopt;
  auto release = reply.find("release");
  if (release == reply.end() || !release->is_object()) return std::nullopt;
  auto version = release->find("version");
  if (version == release->end() || !version->is_string()) return std::nullopt;
  const auto& text = version->get_ref<const std::string&>();
  // Vectors compare number by number, so {1, 10} is newer than {1, 9}, where a text comparison
  // would say the opposite. A longer list wins over its own prefix: "2.0" counts as newer than
  // "2". Equal keys give none.
  if (!(version_key(text) > version_key(settings.current))) return std::nullopt;
  std::string notes;
  if (auto n = release->find("release_notes"); n != release->end() && n->is_string())
    notes = n->get<std::string>();
  return UpdateInfo{text, settings.current, settings.download_page, notes};
}

std::optional<UpdateInfo> check_update(const UpdateSettings& settings) {
  auto body = fetch(settings.base + kReleasePath + settings.current, settings.timeout);
  if (!body) return std::nullopt;
  return read_update_reply(*body, settings);
}

Command check_update_command(UpdateSettings settings) {
  return Command{.name = "check_update",
                 .runs = Runs::Background,
                 .handler = [settings = std::move(settings)](CommandContext&) -> util::Result<util::Json> {
                   auto info = check_update(settings);
                   if (!info) return util::Json(nullptr);
                   return to_json(*info);
                 }};
}

void add_update_commands(std::vector<Command>& table) {
  table.push_back(check_update_command(UpdateSettings::from_build()));
}

}  // namespace app
