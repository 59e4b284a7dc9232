#include "shell/assets.hpp"

#include <brotli/encode.h>
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <string>
#include <vector>

#include "shell/config.hpp"
#include "shell/scheme.hpp"
#include "shell/url_scope.hpp"

namespace shell {
namespace {

// `size` goes in as the buffer's capacity and comes back as the number of bytes written, so the
// final resize drops the unused tail. A failed compression is recorded as a test failure but does
// not stop the caller.
std::vector<unsigned char> brotli(const std::string& text) {
  std::vector<unsigned char> out(BrotliEncoderMaxCompressedSize(text.size()) + 16);
  std::size_t size = out.size();
  EXPECT_TRUE(BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, text.size(),
                                    reinterpret_cast<const std::uint8_t*>(text.data()), &size, out.data()));
  out.resize(size);
  return out;
}

// A small table: a page, a folder page, a script, a font by signature and one broken file.
struct Fixture {
  // Owns the compressed bytes that `files` points into. It has to be complete before `files` is
  // filled and stay unchanged afterwards; a copied Fixture would still point into the original.
  std::vector<std::pair<std::string, std::vector<unsigned char>>> stored;
  std::vector<EmbeddedFile> files;
  std::vector<std::string_view> hashes{"'sha256-A'", "'sha256-B'"};
  std::vector<PageHashes> pages{{"/index.html", {}, {}}};
  AssetTable table;

  // Without the index page there is nothing to fall back on, which is the only way to reach the
  // error answer.
  explicit Fixture(bool with_index = true) {
    if (with_index) stored.push_back({"/index.html", brotli("<p>index</p>")});
    stored.push_back({"/docs.html", brotli("<p>docs</p>")});
    stored.push_back({"/guide/index.html", brotli("<p>guide</p>")});
    stored.push_back({"/assets/app.js", brotli("console.log(1)")});
    // The length is explicit because the data contains zero bytes: 4 letters, 2 zeros and a 1 make
    // 7, where a plain C string would stop after "wOF2". The .bin ending says nothing about the
    // type, so it has to come from these bytes.
    stored.push_back({"/assets/face.bin", brotli(std::string("wOF2\0\0\1", 7))});
    stored.push_back({"/assets/style.css", brotli("body{}")});
    // Stored as they are, without packing, so that decompression fails.
    stored.push_back({"/broken.js", {1, 2, 3, 4, 5}});
    stored.push_back({"/ação.txt", brotli("acento")});
    for (auto& [key, bytes] : stored) files.push_back({key, bytes.data(), bytes.size()});
    table = {files, hashes, pages};
  }
};

TEST(Assets, LookupRules) {
  Fixture f;
  struct Case {
    std::string path, served, type;
  };
  // "/docs" is found by adding ".html" and "/guide" by adding "/index.html". Whatever still finds
  // nothing gets the index page with status 200, so the status alone does not reveal a miss; the
  // served name does.
  const Case cases[] = {
      {"/", "/index.html", "text/html"},
      {"", "/index.html", "text/html"},
      {"/index.html", "/index.html", "text/html"},
      {"/index%2Ehtml", "/index.html", "text/html"},
      {"/docs", "/docs.html", "text/html"},
      {"/guide", "/guide/index.html", "text/html"},
      {"/guide/", "/guide/index.html", "text/html"},
      {"/assets/app.js", "/assets/app.js", "text/javascript"},
      {"/assets/style.css/", "/assets/style.css", "text/css"},
      {"/assets/face.bin", "/assets/face.bin", "application/font-woff"},
      {"/Assets/app.js", "/index.html", "text/html"},      // no case folding
      {"/assets/app", "/index.html", "text/html"},         // no prefix match
      {"/assets/missing.js", "/index.html", "text/html"},  // a missing script gets the page
      {"/broken.js", "/index.html", "text/html"},          // bytes that do not decompress
      {"/a%C3%A7%C3%A3o.txt", "/ação.txt", "text/plain"},
  };
  for (const Case& c : cases) {
    AssetAnswer a = answer_request(f.table, c.path);
    EXPECT_EQ(a.status, 200) << c.path;
    EXPECT_EQ(a.name, c.served) << c.path;
    EXPECT_EQ(a.content_type, c.type) << c.path;
    // The policy follows the file served, not the one asked for: "/broken.js" falls back to the
    // index page and so carries one.
    EXPECT_EQ(a.csp.has_value(), c.served.ends_with(".html")) << c.path;
  }
  EXPECT_EQ(answer_request(f.table, "/guide/").body, "<p>guide</p>");
}

TEST(Assets, NothingToServe) {
  Fixture f(false);
  AssetAnswer a = answer_request(f.table, "/nowhere/");
  EXPECT_EQ(a.status, 500);
  EXPECT_EQ(a.content_type, "text/plain");
  // The message names the path without its outer slashes, and "/" is reported as the index page it
  // stands for.
  EXPECT_EQ(a.body, "asset not found: nowhere");
  EXPECT_EQ(answer_request(f.table, "/").body, "asset not found: index.html");
}

TEST(Assets, DecodePath) {
  // Hex digits count in either case, and decoding leaves ".." in place. Each byte of the encoded
  // surrogate %ED%A0%80 is replaced separately, giving three U+FFFD.
  const std::pair<std::string, std::string> cases[] = {
      {"/a%20b", "/a b"},
      {"/%2e%2E", "/.."},
      {"/100%", "/100%"},  // not an escape
      {"/%zz", "/%zz"},
      {"/%FF", "/\xEF\xBF\xBD"},  // invalid UTF-8 becomes U+FFFD
      {"/%C3", "/\xEF\xBF\xBD"},
      {"/%C3%A7", "/\xC3\xA7"},
      {"/%ED%A0%80", "/\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // a surrogate is not UTF-8
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(decode_path(in), out) << in;
}

TEST(Assets, Decompress) {
  auto good = brotli("hello world");
  EXPECT_EQ(decompress(good.data(), good.size()), "hello world");
  EXPECT_FALSE(decompress(good.data(), good.size() - 1));  // cut short
  auto trailing = good;
  trailing.push_back(0);
  // The stream must end exactly where the input does; even one extra byte is refused.
  EXPECT_FALSE(decompress(trailing.data(), trailing.size()));
  std::string big(300000, 'x');
  // Every seventh byte becomes a letter that varies with its position, for example 28 % 26 = 2
  // gives 'c' at index 28. This keeps the large text from being one single run, so a lost or
  // repeated block of output would show.
  for (std::size_t i = 0; i < big.size(); i += 7) big[i] = static_cast<char>('a' + i % 26);
  auto packed = brotli(big);
  EXPECT_EQ(decompress(packed.data(), packed.size()), big);
}

TEST(Assets, PagePolicy) {
  const std::string_view hashes[] = {"'sha256-A'", "'sha256-B'"};
  // The configured policy has no script-src of its own, so one is appended, starting with 'self'.
  EXPECT_EQ(page_policy(kConfiguredCsp, hashes, nullptr),
            std::string(kConfiguredCsp) + "; script-src 'self' 'sha256-A' 'sha256-B'");
  EXPECT_EQ(page_policy(kConfiguredCsp, {}, nullptr), kConfiguredCsp);  // nothing to add: unchanged
  const std::string_view styles[] = {"'sha256-S'"};
  PageHashes page{"/index.html", {}, styles};
  // Existing directives are extended in place. script-src already has 'self' and gains only the
  // hashes; style-src lacks it and gets it before the page's own style hash. Surplus blanks are
  // dropped.
  EXPECT_EQ(page_policy("script-src 'self' x;style-src  'unsafe-inline' ", hashes, &page),
            "script-src 'self' x 'sha256-A' 'sha256-B'; style-src 'unsafe-inline' 'self' 'sha256-S'");
}

TEST(Assets, EmbeddedInterface) {
  const AssetTable& table = embedded_assets();
  AssetAnswer page = answer_request(table, "/");
  ASSERT_EQ(page.status, 200);
  EXPECT_EQ(page.name, "/index.html");
  EXPECT_NE(page.body.find("<html lang=\"pt-BR\">"), std::string::npos);
  EXPECT_NE(page.body.find("<div id=\"root\"></div>"), std::string::npos);
  EXPECT_EQ(page.body.find("<script>"), std::string::npos) << "no inline script";

  std::size_t scripts = 0;
  // Built from the table instead of written out, so a new interface build with other hashes does
  // not break the test.
  std::string expected = std::string(kConfiguredCsp) + "; script-src 'self'";
  for (const EmbeddedFile& f : table.files) {
    if (!f.path.ends_with(".js")) continue;
    ++scripts;
    AssetAnswer a = answer_request(table, f.path);
    EXPECT_EQ(a.content_type, "text/javascript");
    EXPECT_FALSE(a.csp);
    unsigned char digest[32];
    unsigned int len = 0;
    // The hash is taken over the decompressed body, because that is what the web view receives and
    // compares with the policy.
    EVP_Digest(a.body.data(), a.body.size(), digest, &len, EVP_sha256(), nullptr);
    // 32 bytes make 11 groups of up to three, and 11 * 4 = 44 characters. EVP_EncodeBlock also
    // writes a closing zero, which lands on the string's own terminator.
    std::string b64(44, '\0');
    EVP_EncodeBlock(reinterpret_cast<unsigned char*>(b64.data()), digest, 32);
    std::string source = "'sha256-" + b64 + "'";
    // 8 characters for the opening quote and "sha256-", 44 for the digest and 1 for the closing
    // quote.
    EXPECT_EQ(source.size(), 53u);
    bool listed = false;
    for (std::string_view h : table.script_hashes) listed = listed || h == source;
    EXPECT_TRUE(listed) << f.path;
  }
  // Every script was found in the list above; equal counts add that the list has no leftover
  // entries.
  ASSERT_EQ(table.script_hashes.size(), scripts);
  ASSERT_GT(scripts, 0u);
  for (std::string_view h : table.script_hashes) expected += " " + std::string(h);
  EXPECT_EQ(page.csp, expected);
  // The main script, the one the page loads, comes first.
  EXPECT_NE(page.body.find("/assets/"), std::string::npos);

  // The style sheet and the fonts, each with its type and no policy of its own.
  std::size_t sheets = 0, fonts = 0;
  for (const EmbeddedFile& f : table.files) {
    bool sheet = f.path.ends_with(".css"), font = f.path.ends_with(".woff2");
    if (!sheet && !font) continue;
    AssetAnswer a = answer_request(table, f.path);
    EXPECT_EQ(a.content_type, sheet ? "text/css" : "application/font-woff") << f.path;
    EXPECT_FALSE(a.csp) << f.path;
    if (sheet) {
      EXPECT_NE(page.body.find(std::string(f.path)), std::string::npos) << "the page links the sheet";
    }
    (sheet ? sheets : fonts)++;
  }
  // These counts are exact on purpose: a font or sheet lost from the bundle would otherwise go
  // unnoticed. Change them along with the bundled files.
  EXPECT_EQ(sheets, 1u);
  EXPECT_EQ(fonts, 14u) << "three families in their subsets; the cyrillic-ext faces live in the sheet";
}

TEST(Scheme, RequestPath) {
  const std::pair<std::string, std::optional<std::string>> cases[] = {
      {"app://localhost/index.html", "/index.html"}, {"app://localhost", "/"},
      {"app://localhost/a/b?x=1#y", "/a/b"},         {"app://localhost#frag", "/"},
      {"app://localhost.evil/x", std::nullopt},      {"app://other/x", std::nullopt},
  };
  // The host must be exactly "localhost", so "localhost.evil" gets no path although it starts the
  // same way. The query and fragment are cut off, and an empty path becomes "/".
  for (const auto& [uri, path] : cases) EXPECT_EQ(request_path(uri), path) << uri;
}

TEST(UrlScope, Admitted) {
  struct Case {
    std::string url;
    bool names_program, admitted;
  };
  const Case cases[] = {
      {"https://pentrove.com/molvara-mail", false, true},
      {"https://", false, true},
      {"http://pentrove.com/", false, false},
      {"HTTPS://pentrove.com/", false, false},
      {"https://pentrove.com/", true, false},
      {"x-apple.systempreferences:com.apple.preference.security?Privacy_AllFiles", false, true},
      {"ms-settings:privacy", false, true},
      {"mailto:contato@pentrove.com", false, false},
      {"tel:+551100000000", false, false},
      {"file:///etc/passwd", false, false},
      {" https://pentrove.com/", false, false},
  };
  for (const Case& c : cases) EXPECT_EQ(url_admitted(c.url, c.names_program), c.admitted) << c.url;
  // A star also crosses slashes: here the two take "/x/" and "/y/". The pattern must cover the
  // whole text, so the extra "d" below fails.
  EXPECT_TRUE(glob_match("a*b*c", "a/x/b/y/c"));
  EXPECT_FALSE(glob_match("a*b*c", "a/x/b/y/cd"));
  EXPECT_TRUE(glob_match("**", ""));
}

}  // namespace
}  // namespace shell
