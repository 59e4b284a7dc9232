#include "jobs/archive/server_folder_move.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "jobs/look_again.hpp"
#include "jobs/message_id_of.hpp"
#include "jobs/move_fate.hpp"
#include "jobs/write_verified.hpp"
#include "util/mutf7.hpp"

namespace jobs {
namespace {

// Bytes of the message's start that prove its copy: its header block as a rule, which the
// index does not know the length of.
constexpr std::int64_t kPrintLength = 4096;

// The print of `message` as the server holds it now: its RFC822.SIZE and its first bytes (up to
// kPrintLength, no more than its indexed size). None when the server gives no such bytes.
util::Result<std::optional<CopyPrint>> read_print(imap_src::ImapConn& conn, std::uint32_t uidvalidity,
                                                  const db::MessageRef& message) {
  const auto n = static_cast<std::uint32_t>(std::clamp<std::int64_t>(message.size, 0, kPrintLength));
  std::optional<CopyPrint> print;
  auto read = conn.holds(uidvalidity, {{message.uid, n}},
                         [&](std::uint32_t, std::uint32_t size, std::string_view head) {
                           // Its Message-ID finds a copy the server did not place; the bytes prove it.
                           print = CopyPrint{size, n, sha256_hex(head), message_id_of(head)};
                           return true;
                         });
  if (!read) return util::fail(read.error());
  return print;
}

}  // namespace

util::Result<ServerFolderMove> move_to_server_folder(imap_src::ImapConn& conn,
                                                     const accounts::AccountSignIn& sign_in,
                                                     const std::string& folder, std::uint32_t uidvalidity,
                                                     const db::MessageRef& message,
                                                     const std::string& target) {
  // Read before the move, with MOVE too: after a lost answer the original may be gone, and only
  // its print finds and proves its copy in the target.
  auto print = read_print(conn, uidvalidity, message);
  if (!print) return util::fail(print.error());
  const std::string shown = util::decode_mutf7(target);
  auto moved = conn.move_uids(uidvalidity, {message.uid}, target);
  if (!moved && !deletion_lost(moved.error())) return util::fail(moved.error());
  const std::string_view not_moved =
      conn.seen_gone(message.uid) ? imap_src::kSeenGone : imap_src::kNotExpunged;
  MoveFate fate;
  if (moved) {
    fate = folder_fate(looked_at(moved->front()), shown, std::nullopt, not_moved);
  } else {
    const imap_src::MoveFailure& lost = moved.error();
    fate = folder_fate(
        look_again_at_move(&sign_in, folder, uidvalidity, target, {message.uid}, {*print}, lost).front(),
        shown, lost.message(), not_moved);
  }
  // Still in its folder, or not known to have left it: not moved, its index row stays.
  if (!fate.left_folder) return util::fail(*fate.text);
  return ServerFolderMove{fate.count, std::move(fate.text)};
}

}  // namespace jobs
