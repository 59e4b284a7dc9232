/*
 * Turns a request path into a complete answer from a table of compressed files. answer_request
 * decodes the path, tries a fixed series of keys, decompresses the first usable match and derives
 * its content type from key and bytes. Pages also get a policy text into which the table's hashes
 * are merged. The functions keep no state between calls, and an answer owns copies of its data.
 */
#include "shell/assets.hpp"

#include <brotli/decode.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <utility>

#include "shell/config.hpp"
#include "util/percent.hpp"
#include "util/utf8.hpp"

namespace shell {

// A linear scan in which the first of equal paths wins. The pointer leads into the table's own
// storage and lives no longer than that.
const EmbeddedFile* find_file(const AssetTable& table, std::string_view key) {
  for (const EmbeddedFile& f : table.files)
    if (f.path == key) return &f;
  return nullptr;
}

std::optional<std::string> decompress(const unsigned char* data, std::size_t size) {
  std::unique_ptr<BrotliDecoderState, decltype(&BrotliDecoderDestroyInstance)> dec(
      BrotliDecoderCreateInstance(nullptr, nullptr, nullptr), &BrotliDecoderDestroyInstance);
  if (!dec) return std::nullopt;
  constexpr std::size_t kWindow = 4096;
  std::string out;
  // The compressed size is only a first guess; the string grows as needed.
  out.reserve(size);
  std::array<std::uint8_t, kWindow> chunk;
  std::size_t offset = 0;
  BrotliDecoderResult result = BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT;
  while (true) {
    std::size_t in_len = std::min(kWindow, size - offset);
    const std::uint8_t* in = data + offset;
    std::size_t avail_in = in_len;
    // Each call yields at most 4096 bytes, so one input window may need several rounds. The
    // decoder moves `in` and `avail_in` forward itself, and the window must not be refilled until
    // the pending output is drained.
    do {
      std::size_t avail_out = chunk.size();
      std::uint8_t* next_out = chunk.data();
      result = BrotliDecoderDecompressStream(dec.get(), &avail_in, &in, &avail_out, &next_out, nullptr);
      out.append(reinterpret_cast<const char*>(chunk.data()), chunk.size() - avail_out);
    } while (result == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT);
    // Counts only what the decoder consumed. If the stream ends with 100 of 4096 bytes unread,
    // offset grows by 3996 and the final size check refuses the trailing bytes. Empty input ends
    // as a stream cut short.
    offset += in_len - avail_in;
    if (result == BROTLI_DECODER_RESULT_ERROR) return std::nullopt;
    if (result == BROTLI_DECODER_RESULT_SUCCESS) break;
    if (offset >= size) return std::nullopt;  // the stream ends early
  }
  if (offset != size) return std::nullopt;  // bytes after the end of the stream
  return out;
}

namespace {

bool ends_with(std::string_view s, std::string_view tail) {
  return s.size() >= tail.size() && s.substr(s.size() - tail.size()) == tail;
}

// Without hashes the policy stays as it is. Otherwise the directive is created if missing, and
// 'self' goes in before the hashes: a directive of its own no longer falls back to default-src, so
// the program's files would need that source.
void add_sources(std::vector<std::pair<std::string, std::vector<std::string>>>& policy, std::string_view name,
                 std::span<const std::string_view> hashes) {
  if (hashes.empty()) return;
  auto it = std::find_if(policy.begin(), policy.end(), [&](const auto& d) { return d.first == name; });
  if (it == policy.end()) it = policy.insert(policy.end(), {std::string(name), {}});
  auto& sources = it->second;
  if (std::find(sources.begin(), sources.end(), "'self'") == sources.end()) sources.emplace_back("'self'");
  for (std::string_view h : hashes) sources.emplace_back(h);
}

}  // namespace

// Escapes are decoded before the UTF-8 check because one character may span several: "%C3%A9" is
// "é".
std::string decode_path(std::string_view path) { return util::lossy_utf8(util::percent_decode(path)); }

std::string content_type_for(std::string_view name, std::string_view bytes) {
  if (bytes.starts_with("wOF2") || bytes.starts_with("wOFF")) return "application/font-woff";
  if (bytes.starts_with("\x89PNG\r\n\x1a\n")) return "image/png";
  static constexpr std::pair<std::string_view, std::string_view> kByExtension[] = {
      {".html", "text/html"},
      {".htm", "text/html"},
      {".js", "text/javascript"},
      {".mjs", "text/javascript"},
      {".css", "text/css"},
      {".json", "application/json"},
      {".svg", "image/svg+xml"},
      {".png", "image/png"},
      {".ico", "image/x-icon"},
      {".woff2", "application/font-woff"},
      {".woff", "application/font-woff"},
      {".txt", "text/plain"},
  };
  // The dot is part of the compared tail, so "a.mjs" does not match ".js" and the order of the
  // table does not matter. The comparison is case-sensitive.
  for (auto [ext, type] : kByExtension)
    if (ends_with(name, ext)) return std::string(type);
  return "application/octet-stream";
}

// Splits the configured text into directives, adds the hashes and joins it again in the same
// order. "default-src 'self'; script-src 'self'" with the hash 'sha256-x' gives "default-src
// 'self'; script-src 'self' 'sha256-x'".
std::string page_policy(std::string_view configured, std::span<const std::string_view> script_hashes,
                        const PageHashes* page) {
  std::vector<std::pair<std::string, std::vector<std::string>>> policy;
  std::size_t start = 0;
  while (start <= configured.size()) {
    std::size_t end = configured.find(';', start);
    if (end == std::string_view::npos) end = configured.size();
    const auto w = util::split_white_space(configured.substr(start, end - start));
    if (!w.empty()) policy.emplace_back(w.front(), std::vector<std::string>(w.begin() + 1, w.end()));
    // After the last directive end equals the size, so start passes it and the loop stops. Empty
    // parts, as after a final ";", are dropped above.
    start = end + 1;
  }
  std::vector<std::string_view> scripts(script_hashes.begin(), script_hashes.end());
  if (page) scripts.insert(scripts.end(), page->scripts.begin(), page->scripts.end());
  add_sources(policy, "script-src", scripts);
  if (page) add_sources(policy, "style-src", page->styles);

  std::string out;
  for (const auto& [name, sources] : policy) {
    if (!out.empty()) out += "; ";
    out += name;
    for (const std::string& s : sources) out += " " + s;
  }
  return out;
}

AssetAnswer answer_request(const AssetTable& table, std::string_view path) {
  // Only one slash is removed: "/docs/" becomes "/docs", and "/" becomes empty, which selects
  // index.html.
  if (!path.empty() && path.back() == '/') path.remove_suffix(1);
  std::string decoded = decode_path(path);
  std::string name = decoded.empty() ? "index.html" : decoded.substr(1);
  // "/settings" tries "/settings", "/settings.html", "/settings/index.html" and last
  // "/index.html", so an unknown path is answered with the main page and status 200. The 500 below
  // needs that page to fail too.
  const std::string candidates[] = {"/" + name, "/" + name + ".html", "/" + name + "/index.html",
                                    "/index.html"};
  for (const std::string& key : candidates) {
    const EmbeddedFile* file = find_file(table, key);
    if (!file) continue;
    std::optional<std::string> bytes = decompress(file->data, file->size);
    // An entry that does not decompress is treated as absent, and the next key is tried.
    if (!bytes) continue;
    AssetAnswer answer;
    answer.content_type = content_type_for(key, *bytes);
    answer.body = std::move(*bytes);
    answer.name = key;
    if (ends_with(key, ".html")) {
      const PageHashes* page = nullptr;
      for (const PageHashes& p : table.pages)
        if (p.page == key) page = &p;
      answer.csp = page_policy(kConfiguredCsp, table.script_hashes, page);
    }
    return answer;
  }
  AssetAnswer missing;
  missing.status = 500;
  missing.content_type = "text/plain";
  missing.body = "asset not found: " + name;
  missing.name = name;
  return missing;
}

}  // namespace shell
