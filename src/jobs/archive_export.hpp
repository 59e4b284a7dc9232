#pragma once
// One message of an export: fetched whole and written as a verified .eml file; its folders are
// noted in `pending`, which the caller flushes before it changes anything on the server.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "db/records.hpp"
#include "imap_src/imap_conn.hpp"
#include "jobs/copy_checker.hpp"
#include "jobs/write_verified.hpp"
#include "util/error.hpp"

namespace jobs {

struct ExportedMessage {
  std::filesystem::path path;  // the file written
  std::int64_t size = 0;       // its length: the message's bytes as the server returned them
  std::string sha256;          // their digest
  std::optional<std::string> message_id;
};

// The message's folder must be selected; `message` is fetched whole (its bytes in `raw`, released
// once written) and written through `copies`, whose checks must answer before the server changes. `dir` is
// made (0700) with its missing parents. The message's bytes are released before it answers.
util::Result<ExportedMessage> export_message(const std::filesystem::path& dir, const db::MessageRef& message,
                                             std::string raw, CopyWriter& copies);

}  // namespace jobs
