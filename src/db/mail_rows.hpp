#pragma once
// A message summary and its attachment rows as the index stores them: the scan makes them from
// what the IMAP layer read and writes them in batches.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace db {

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

}  // namespace db
