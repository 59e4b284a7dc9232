// Server bytes into the response reader and parser: must never crash, hang or read out of bounds.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "imap_src/response_parser.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  imap_src::Reply reply;
  std::string error;
  imap_src::parse_wire(std::string_view(reinterpret_cast<const char*>(data), size), reply, error);
  // Touch what the parser produced, so views into freed or foreign memory show up.
  std::size_t sum = 0;
  for (const auto& m : reply.fetch)
    for (const auto& s : m.sections)
      if (s.data) sum += s.data->size() ? static_cast<unsigned char>(s.data->front()) : 0;
  for (const auto& e : reply.list) sum += e.name.size();
  return sum == 0xFFFFFFFF ? 1 : 0;
}
