#include "jobs/archive/server_folder_move.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "jobs/look_again.hpp"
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
                           print = CopyPrint{size, n, sha256_hex(head)};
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
  std::optional<CopyPrint> print;
  if (!conn.has_move) {
    auto read = read_print(conn, uidvalidity, message);
    if (!read) return util::fail(read.error());
    print = std::move(*read);
  }
  auto moved = conn.move_uid({uidvalidity, message.uid}, target);
  if (!moved && deletion_lost(moved.error())) {
    const imap_src::MoveFailure& lost = moved.error();
    const LookedMove found =
        look_again_at_move(&sign_in, folder, uidvalidity, target, {message.uid}, {print}, lost).front();
    const std::string shown = util::decode_mutf7(target);
    switch (found.found) {
      case LookedMove::Found::Left:
      case LookedMove::Found::Unsure:
        return util::fail(lost);
      case LookedMove::Found::Both:
        return util::fail(fmt::format(
            "o servidor copiou a mensagem para {} mas não apagou o original: fica na pasta e não conta como "
            "movida ({})",
            shown, lost.message()));
      case LookedMove::Found::Unproven:
        return ServerFolderMove{
            false,
            fmt::format("a ligação caiu ao apagar o original, que já saiu da pasta, mas a sua cópia em "
                        "{} não está onde o servidor disse: não conta como movida",
                        shown)};
      case LookedMove::Found::Moved:
        return ServerFolderMove{true, moved_once_seen(shown, lost.message())};
    }
  }
  if (!moved) return util::fail(moved.error());
  if (!moved->moved)
    return util::fail(conn.seen_gone(message.uid) ? imap_src::kSeenGone : imap_src::kNotExpunged);
  return ServerFolderMove{};
}

}  // namespace jobs
