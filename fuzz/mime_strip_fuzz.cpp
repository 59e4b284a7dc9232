// Cuts parts out of arbitrary bytes: the first input byte chooses which leaves are asked for,
// the second whether the rest goes inside a multipart skeleton.
// A success must leave every byte before the first cut and after the last one as it was, and never
// cut a part that the parser's own reading of the types puts under a signature or a cipher.
#include <gmime/gmime.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "mime_ops/leaf_parts.hpp"
#include "mime_ops/strip.hpp"
#include "mime_shape.hpp"

namespace {

bool is_signature(GMimeObject* o) {
  GMimeContentType* ct = g_mime_object_get_content_type(o);
  if (!ct) return false;
  for (const char* s : {"pkcs7-signature", "x-pkcs7-signature", "pgp-signature"})
    if (g_mime_content_type_is_type(ct, "application", s)) return true;
  return false;
}

bool sealing(GMimeObject* o) {
  GMimeContentType* ct = g_mime_object_get_content_type(o);
  if (!ct) return false;
  for (const char* s : {"signed", "encrypted"})
    if (g_mime_content_type_is_type(ct, "multipart", s)) return true;
  // A signed message as a gateway rewrites it: its content and its signature, with whatever parts
  // the gateway added beside them.
  if (GMIME_IS_MULTIPART(o)) {
    GMimeMultipart* m = GMIME_MULTIPART(o);
    for (int i = 0; i < g_mime_multipart_get_count(m); ++i)
      if (is_signature(g_mime_multipart_get_part(m, i))) return true;
  }
  if (is_signature(o)) return true;
  for (const char* s : {"pkcs7-mime", "x-pkcs7-mime", "pgp-encrypted", "pgp", "x-pgp-message", "pgp-signed"})
    if (g_mime_content_type_is_type(ct, "application", s)) return true;
  return false;
}

// Whether `leaf` lies under `o` with a sealing type on the way (`o` and the leaf included).
bool sealed_path(GMimeObject* o, GMimeObject* leaf, bool above) {
  above = above || sealing(o);
  if (o == leaf) return above;
  if (!GMIME_IS_MULTIPART(o)) return false;
  GMimeMultipart* m = GMIME_MULTIPART(o);
  for (int i = 0; i < g_mime_multipart_get_count(m); ++i)
    if (sealed_path(g_mime_multipart_get_part(m, i), leaf, above)) return true;
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const unsigned mask = data[0];
  const std::string input = shaped(data + 2, size - 2, data[1] & 1);
  const std::string_view raw = input;
  std::vector<mime_ops::StripRequest> requests;
  std::size_t first_cut = raw.size(), last_end = 0;
  bool sealed = false;
  if (auto message = mime_ops::parse(raw)) {
    const auto leaves = mime_ops::leaf_parts(*message);
    for (std::size_t i = 0; i < leaves.size() && i < 8; ++i) {
      if (!(mask & (1u << i))) continue;
      sealed = sealed || sealed_path(message->root().gmime(), leaves[i].part.gmime(), false);
      requests.push_back({leaves[i].id, std::nullopt, "removed"});
      first_cut = std::min(first_cut, leaves[i].part.offsets().header_start);
      last_end = std::max(last_end, leaves[i].part.offsets().end);
    }
  }
  if (requests.empty()) {
    (void)mime_ops::strip_parts(raw, {{"2", std::nullopt, "removed"}});
    return 0;
  }
  auto out = mime_ops::strip_parts(raw, requests);
  if (!out) return 0;
  if (sealed) std::abort();
  const std::string_view tail = raw.substr(std::min(last_end, raw.size()));
  if (out->compare(0, first_cut, raw.substr(0, first_cut)) != 0) std::abort();
  if (out->size() < tail.size() || out->compare(out->size() - tail.size(), tail.size(), tail) != 0)
    std::abort();
  return 0;
}
