#pragma once
// Opens a signed-in IMAP session for a stored account: the secret from the keyring, and for an
// OAuth account a fresh access token (storing the refresh token when the provider rotates it).
#include "db/records.hpp"
#include "imap_src/imap_conn.hpp"
#include "util/error.hpp"

namespace jobs {

// Blocking: a keyring read, at most one token request and one sign-in. Touches no index.
util::Result<imap_src::ImapConn> connect_account(const db::Account& account);

}  // namespace jobs
