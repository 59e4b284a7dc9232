// Parses arbitrary bytes and walks every leaf: offsets must stay inside the input, and each
// accessor must cope with whatever the parser built.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "mime_ops/decode.hpp"
#include "mime_ops/leaf_parts.hpp"
#include "mime_shape.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const std::string input = shaped(data + 1, size - 1, data[0] & 1);
  const std::string_view raw = input;
  auto message = mime_ops::parse(raw);
  if (!message) return 0;
  (void)message->subject();
  (void)message->from();
  (void)message->date();
  (void)message->message_id();
  for (const auto& leaf : mime_ops::leaf_parts(*message)) {
    const auto o = leaf.part.offsets();
    if (o.header_start > o.body_start || o.body_start > o.end || o.end > raw.size()) std::abort();
    (void)mime_ops::part_filename(leaf.part, leaf.id);
    (void)leaf.part.headers();
    (void)leaf.part.kind();
    (void)leaf.part.transfer_encoding();
    (void)leaf.part.media_type();
    if (auto decoded = mime_ops::decode_content(leaf); decoded && decoded->size() > raw.size()) std::abort();
  }
  return 0;
}
