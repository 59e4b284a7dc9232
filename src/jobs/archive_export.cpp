/*
 * Makes the message's folder, writes the bytes through the caller's writer and describes the
 * result by size, digest and Message-ID.
 */
#include "jobs/archive_export.hpp"

#include "jobs/eml_name.hpp"
#include "jobs/message_id_of.hpp"
#include "util/private_dirs.hpp"

namespace jobs {

util::Result<ExportedMessage> export_message(const std::filesystem::path& dir, const db::MessageRef& message,
                                             std::string raw, CopyWriter& copies) {
  auto made = util::create_private_dirs(dir);
  if (!made) return util::fail(made.error());
  // Noted before the write, so new folders stay in `pending` even if it fails.
  copies.pending.add_created(*made);
  auto written = copies.write(dir, eml_name(message.uid, message.subject), raw);
  if (!written) return util::fail(written.error());
  return ExportedMessage{std::move(*written), static_cast<std::int64_t>(raw.size()), sha256_hex(raw),
                         message_id_of(raw)};
}

}  // namespace jobs
