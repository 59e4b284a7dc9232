/*
 * Makes the message's folder, writes its raw bytes through the shared BatchSync, and returns the
 * written copy with SHA-256 digests of the whole message and of its header block.
 */
#include "jobs/archive/archive_export.hpp"

#include "jobs/eml_name.hpp"
#include "mime_ops/header_block.hpp"
#include "util/private_dirs.hpp"

namespace jobs {

util::Result<ExportedMessage> export_message(const std::filesystem::path& dir, const db::MessageRef& message,
                                             std::string_view raw, BatchSync& sync, FolderFlush& pending,
                                             SameBytes same) {
  auto made = util::create_private_dirs(dir);
  if (!made) return util::fail(made.error());
  // Noted before the write is tried, so that folders just made stay in `pending` for their flush
  // even when the write fails.
  pending.add_created(*made);
  auto written = sync.write(dir, eml_name(message.uid, message.subject), raw, pending, same);
  if (!written) return util::fail(written.error());
  const std::string_view header = mime_ops::header_block(raw);
  return ExportedMessage{std::move(*written), sha256_hex(raw), std::nullopt,
                         static_cast<std::uint32_t>(header.size()), sha256_hex(header)};
}

}  // namespace jobs
