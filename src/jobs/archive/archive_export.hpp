#pragma once
// One message of an export: fetched whole and written as an .eml file with no flush of its own;
// its folders are noted in `pending`. The caller makes the file durable and reads it back
// (BatchSync::flush), and flushes `pending`, before it changes anything on the server.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "db/records.hpp"
#include "jobs/archive/batch_sync.hpp"
#include "jobs/write_verified.hpp"
#include "util/error.hpp"

namespace jobs {

struct ExportedMessage {
  WrittenCopy file;                       // the message's bytes as the server returned them
  std::string sha256;                     // their digest, hexadecimal
  std::optional<std::string> message_id;  // jobs::message_id_of of them, filled in by the caller
  // Its header block (its first bytes): length and digest, for the proof before it is moved.
  std::uint32_t header_length = 0;
  std::string header_sha256;
};

// `dir` is made (0700) with its missing parents; `raw` is the whole message.
util::Result<ExportedMessage> export_message(const std::filesystem::path& dir, const db::MessageRef& message,
                                             std::string_view raw, BatchSync& sync, FolderFlush& pending,
                                             SameBytes same);

}  // namespace jobs
