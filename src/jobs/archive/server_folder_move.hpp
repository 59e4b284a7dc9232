#pragma once
// One message moved into its year's folder on the server (the archive's server_folder mode). A
// server without MOVE takes it by a copy and a deletion; should that deletion lose its answer, a
// new session looks at what the server did, the copy proven by the message's size and first bytes
// as read right before the copy.
#include <cstdint>
#include <optional>
#include <string>

#include "accounts/connect_account.hpp"
#include "db/records.hpp"
#include "imap_src/imap_conn.hpp"
#include "jobs/move_fate.hpp"
#include "util/error.hpp"

namespace jobs {

// A message gone from its folder, and how it counts: moved; failed (its copy is not where the
// server said); or neither (another client removed the original once its copy was made). Its index
// row is to go; `line` says what went wrong on the way (a lost connection, for one).
struct ServerFolderMove {
  MoveFate::Count count = MoveFate::Count::Moved;
  std::optional<std::string> line;
};

// Moves `message` of `folder` (selected on `conn`, read under `uidvalidity`) to `target`. A failure:
// the message is still in its folder, or not known to have left it; the text names a copy the
// server left in `target` beside it.
util::Result<ServerFolderMove> move_to_server_folder(imap_src::ImapConn& conn,
                                                     const accounts::AccountSignIn& sign_in,
                                                     const std::string& folder, std::uint32_t uidvalidity,
                                                     const db::MessageRef& message,
                                                     const std::string& target);

}  // namespace jobs
