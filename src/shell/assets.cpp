#include "shell/assets.hpp"

#include <brotli/decode.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <utility>

#include "shell/config.hpp"

namespace shell {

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
  out.reserve(size);
  std::array<std::uint8_t, kWindow> chunk;
  std::size_t offset = 0;
  BrotliDecoderResult result = BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT;
  while (true) {
    std::size_t in_len = std::min(kWindow, size - offset);
    const std::uint8_t* in = data + offset;
    std::size_t avail_in = in_len;
    do {
      std::size_t avail_out = chunk.size();
      std::uint8_t* next_out = chunk.data();
      result = BrotliDecoderDecompressStream(dec.get(), &avail_in, &in, &avail_out, &next_out, nullptr);
      out.append(reinterpret_cast<const char*>(chunk.data()), chunk.size() - avail_out);
    } while (result == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT);
    offset += in_len - avail_in;
    if (result == BROTLI_DECODER_RESULT_ERROR) return std::nullopt;
    if (result == BROTLI_DECODER_RESULT_SUCCESS) break;
    if (offset >= size) return std::nullopt;  // the stream ends early
  }
  if (offset != size) return std::nullopt;  // bytes after the end of the stream
  return out;
}

namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Copies `in` with every ill-formed UTF-8 sequence replaced by U+FFFD.
std::string valid_utf8(std::string_view in) {
  static constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
  std::string out;
  out.reserve(in.size());
  std::size_t i = 0;
  while (i < in.size()) {
    auto b = static_cast<unsigned char>(in[i]);
    std::size_t len = 0;
    unsigned char lo = 0x80, hi = 0xBF;
    if (b < 0x80)
      len = 1;
    else if (b >= 0xC2 && b <= 0xDF)
      len = 2;
    else if (b >= 0xE0 && b <= 0xEF) {
      len = 3;
      if (b == 0xE0) lo = 0xA0;
      if (b == 0xED) hi = 0x9F;
    } else if (b >= 0xF0 && b <= 0xF4) {
      len = 4;
      if (b == 0xF0) lo = 0x90;
      if (b == 0xF4) hi = 0x8F;
    }
    if (len == 0) {
      out += kReplacement;
      ++i;
      continue;
    }
    std::size_t good = 1;
    while (good < len && i + good < in.size()) {
      auto c = static_cast<unsigned char>(in[i + good]);
      if (c < (good == 1 ? lo : 0x80) || c > (good == 1 ? hi : 0xBF)) break;
      ++good;
    }
    if (good == len)
      out.append(in.substr(i, len));
    else
      out += kReplacement;  // the maximal ill-formed prefix becomes one replacement
    i += good;
  }
  return out;
}

bool ends_with(std::string_view s, std::string_view tail) {
  return s.size() >= tail.size() && s.substr(s.size() - tail.size()) == tail;
}

std::vector<std::string> words(std::string_view s) {
  std::vector<std::string> out;
  std::size_t i = 0;
  while (i < s.size()) {
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t' || s[i] == '\n' || s[i] == '\r')) ++i;
    std::size_t start = i;
    while (i < s.size() && !(s[i] == ' ' || s[i] == '\t' || s[i] == '\n' || s[i] == '\r')) ++i;
    if (i > start) out.emplace_back(s.substr(start, i - start));
  }
  return out;
}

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

std::string decode_path(std::string_view path) {
  std::string bytes;
  bytes.reserve(path.size());
  for (std::size_t i = 0; i < path.size(); ++i) {
    if (path[i] == '%' && i + 2 < path.size()) {
      int hi = hex_value(path[i + 1]), lo = hex_value(path[i + 2]);
      if (hi >= 0 && lo >= 0) {
        bytes += static_cast<char>(hi * 16 + lo);
        i += 2;
        continue;
      }
    }
    bytes += path[i];
  }
  return valid_utf8(bytes);
}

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
  for (auto [ext, type] : kByExtension)
    if (ends_with(name, ext)) return std::string(type);
  return "application/octet-stream";
}

std::string page_policy(std::string_view configured, std::span<const std::string_view> script_hashes,
                        const PageHashes* page) {
  std::vector<std::pair<std::string, std::vector<std::string>>> policy;
  std::size_t start = 0;
  while (start <= configured.size()) {
    std::size_t end = configured.find(';', start);
    if (end == std::string_view::npos) end = configured.size();
    std::vector<std::string> w = words(configured.substr(start, end - start));
    if (!w.empty()) policy.emplace_back(w.front(), std::vector<std::string>(w.begin() + 1, w.end()));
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
  if (!path.empty() && path.back() == '/') path.remove_suffix(1);
  std::string decoded = decode_path(path);
  std::string name = decoded.empty() ? "index.html" : decoded.substr(1);
  const std::string candidates[] = {"/" + name, "/" + name + ".html", "/" + name + "/index.html",
                                    "/index.html"};
  for (const std::string& key : candidates) {
    const EmbeddedFile* file = find_file(table, key);
    if (!file) continue;
    std::optional<std::string> bytes = decompress(file->data, file->size);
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
