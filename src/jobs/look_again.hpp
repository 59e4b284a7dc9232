#pragma once
// A deletion whose answer was lost (the connection dropped once the UID EXPUNGE was sent) may have
// been carried out: of the UIDs that stood marked then, one no longer in the folder went by it. The
// job looks again (UID SEARCH) on a session that has the folder selected under the UIDVALIDITY the
// UIDs were read with, or on a new session that only looks (EXAMINE), and counts what went.
#include <cstdint>
#include <optional>
#include <string>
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

}  // namespace jobs
