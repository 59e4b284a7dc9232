#pragma once
// What one FETCH response tells of a message without its body: the envelope's subject, first
// sender and date decoded, its size and seen flag, and the parts its body structure lists as
// attachments.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace imap_src {

// One listed part of a message.
struct FetchedPart {
  std::string part;  // body-section number: "1", "2", "1.2"
  std::string filename;
  std::string mime;  // type/subtype, lower case
  std::uint32_t size = 0;
  bool is_inline = false;  // an image not marked as an attachment
};

struct FetchSummary {
  std::uint32_t uid = 0;
  std::optional<std::string> subject;
  std::optional<std::string> from_name;
  std::optional<std::string> from_addr;  // lower case
  std::optional<std::int64_t> date;      // the envelope's, else the internal date
  std::uint32_t size = 0;
  bool seen = false;
  std::vector<FetchedPart> attachments;
};

}  // namespace imap_src
