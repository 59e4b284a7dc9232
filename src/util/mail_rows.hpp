#pragma once
// A message summary and its attachment rows: built by the IMAP layer from FETCH responses and
// written by the scan into the index, so both sides name them from here.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace util {

// One listed part of a message.
struct AttachmentRow {
  std::string part;  // IMAP body-section number: "1", "2", "1.2"
  std::string filename;
  std::string mime;  // type/subtype, lower case
  std::uint32_t size = 0;
  bool is_inline = false;  // an image not marked as an attachment
};

// One message summary.
struct MessageRow {
  std::uint32_t uid = 0;
  std::optional<std::string> subject;
  std::optional<std::string> from_name;
  std::optional<std::string> from_addr;
  std::optional<std::int64_t> date;
  std::uint32_t size = 0;
  bool seen = false;
  std::vector<AttachmentRow> attachments;
};

}  // namespace util
