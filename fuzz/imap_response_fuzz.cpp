// Server bytes into the response reader and parser, and the parsed FETCH responses through the
// per-UID merge: must never crash, hang or read out of bounds.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "imap_src/fetch_merge.hpp"
#include "imap_src/response_parser.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  imap_src::Reply reply;
  std::string error;
  imap_src::parse_wire(std::string_view(reinterpret_cast<const char*>(data), size), reply, error);
  // Every other UID the reply names is asked for, so that merging both keeps and drops.
  std::vector<std::uint32_t> asked;
  for (std::size_t i = 0; i < reply.fetch.size(); i += 2)
    if (reply.fetch[i].uid) asked.push_back(*reply.fetch[i].uid);
  auto merged = imap_src::merge_fetch(reply.fetch, asked);
  // Touch what the parser produced, so views into freed or foreign memory show up.
  std::size_t sum = 0;
  for (const auto* list : {&reply.fetch, &merged})
    for (const auto& m : *list)
      for (const auto& s : m.sections)
        if (s.data) sum += s.data->size() ? static_cast<unsigned char>(s.data->front()) : 0;
  for (const auto& e : reply.list) sum += e.name.size();
  return sum == 0xFFFFFFFF ? 1 : 0;
}
