#pragma once
// A deletion whose answer was lost (the connection dropped once the UID EXPUNGE was sent) may have
// been carried out: of the UIDs that stood marked then, one no longer in the folder went by it. The
// job looks again (UID SEARCH) on a session that has the folder selected under the UIDVALIDITY the
// UIDs were read with, or on a new session that only looks (EXAMINE), and counts what went.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "accounts/connect_account.hpp"
#include "imap_src/imap_conn.hpp"

namespace jobs {

// Of `uids` (ascending), those no longer in the folder selected on `conn`. None (nothing known)
// when that folder is not under `uidvalidity` or the search fails.
std::optional<std::vector<std::uint32_t>> gone_from(imap_src::ImapConn& conn, std::uint32_t uidvalidity,
                                                    const std::vector<std::uint32_t>& uids);
// The same with `folder` examined first on `conn`.
std::optional<std::vector<std::uint32_t>> gone_from(imap_src::ImapConn& conn, const std::string& folder,
                                                    std::uint32_t uidvalidity,
                                                    const std::vector<std::uint32_t>& uids);
// The same on a new session of the account, ended once it has looked.
std::optional<std::vector<std::uint32_t>> gone_on_new_session(const accounts::AccountSignIn& sign_in,
                                                              const std::string& folder,
                                                              std::uint32_t uidvalidity,
                                                              const std::vector<std::uint32_t>& uids);

// What a message's copy must hold where a move put it: the message's RFC822.SIZE and the digest of
// its first `length` bytes (BODY.PEEK[]<0.N>, the same form as read from the message itself), and
// its Message-ID, by which the copy is looked for where the server did not say.
struct CopyPrint {
  std::uint64_t size = 0;
  std::uint32_t length = 0;
  std::string sha256;  // hexadecimal
  std::optional<std::string> message_id{};
};
// The print of a message whose whole bytes are `raw`: its header block.
CopyPrint copy_print(std::string_view raw);

// Whether a move stopped once the server may have moved or copied something, its outcome unknown:
// what the server did is to be asked again.
bool deletion_lost(const imap_src::MoveFailure& f);

// What a look again finds of one message of such a move.
struct LookedMove {
  enum class Found {
    Left,       // still in its folder, and no copy of it in the destination: not moved
    Moved,      // gone from its folder; its copy at `to` (found, or as the COPYUID said), or none was named
    Unproven,   // gone from its folder, but no copy of it found where the COPYUID put it nor by its print
    Both,       // still in its folder, and copied: its copy at `to` (none: the destination could not be read)
    Unsure,     // not known: the server could not be asked again
    Elsewhere,  // copied (at `to` when known), its original removed by another client before the deletion
  };
  Found found = Found::Left;
  std::optional<imap_src::FolderUid> to;  // with Moved, Both and Elsewhere
  bool seen_gone = false;                 // Left: the session saw it expunged before the move
};
// For each of `uids` (asked to move from `folder`, read under `uidvalidity`, to `destination`; in
// the order asked, as `lost.where`), what the server did (`lost`: what it said before the loss),
// asked again on a new session: the source by UID, the destination where the COPYUID put each copy
// and else by its Message-ID, each copy proven by `prints` (one per UID; none where nothing is
// known of it). Where no new session can be opened, each of them not known gone is Unsure.
std::vector<LookedMove> look_again_at_move(const accounts::AccountSignIn* sign_in, const std::string& folder,
                                           std::uint32_t uidvalidity, const std::string& destination,
                                           const std::vector<std::uint32_t>& uids,
                                           const std::vector<std::optional<CopyPrint>>& prints,
                                           const imap_src::MoveFailure& lost);

// The line of a message that left its folder in such a move and is counted as moved.
std::string moved_once_seen(std::string_view destination, std::string_view lost);

}  // namespace jobs
