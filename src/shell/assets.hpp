#pragma once
// The interface's files, stored Brotli-compressed in the program, and how a request path
// finds one. No GTK here: the scheme handler wraps this.
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace shell {

struct EmbeddedFile {
  std::string_view path;  // always with a leading "/"
  const unsigned char* data;
  std::size_t size;
};

struct PageHashes {
  std::string_view page;
  std::span<const std::string_view> scripts;
  std::span<const std::string_view> styles;
};

struct AssetTable {
  std::span<const EmbeddedFile> files;
  // One "'sha256-...'" source per script file: the main script first.
  std::span<const std::string_view> script_hashes;
  std::span<const PageHashes> pages;
};

// The table generated at build time from the interface's build.
const AssetTable& embedded_assets();

struct AssetAnswer {
  int status = 200;
  std::string content_type;
  std::string body;
  std::string name;                // the key served, or the name looked for when none was
  std::optional<std::string> csp;  // only for pages
};

// Exact-match lookup of a key; nothing when absent.
const EmbeddedFile* find_file(const AssetTable& table, std::string_view key);

// Whole-buffer Brotli decompression; nothing when the bytes do not decompress.
std::optional<std::string> decompress(const unsigned char* data, std::size_t size);

// Percent escapes decoded; bytes that are not valid UTF-8 become U+FFFD.
std::string decode_path(std::string_view path);

// The type of a served file: its signature first, then its extension.
std::string content_type_for(std::string_view name, std::string_view bytes);

// The policy sent with a page: the configured one with the script hashes of the build and the
// page's own script and style hashes added.
std::string page_policy(std::string_view configured, std::span<const std::string_view> script_hashes,
                        const PageHashes* page);

// Answers the path of a request (no query, no fragment) from the table.
AssetAnswer answer_request(const AssetTable& table, std::string_view path);

}  // namespace shell
