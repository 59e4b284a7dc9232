#pragma once
// Opens a signed-in IMAP session for a stored account: the secret from the keyring, and for an
// OAuth account a fresh access token (storing the refresh token when the provider rotates it).
#include "db/records.hpp"
#include "imap_src/imap_conn.hpp"
#include "util/error.hpp"

namespace accounts {

// How an account signs in, resolved once (the secret read, an access token fetched), for a job
// that opens a second session beside its first without asking the keyring or the provider again.
struct AccountSignIn {
  db::Account account;
  imap_src::ImapAuth auth;

  // One sign-in, no retry.
  util::Result<imap_src::ImapConn> open() const;
};

// Blocking: a keyring read and at most one token request. Touches no index.
util::Result<AccountSignIn> account_sign_in(const db::Account& account);

// account_sign_in, then one sign-in.
util::Result<imap_src::ImapConn> connect_account(const db::Account& account);

}  // namespace accounts
