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
#include "util/error.hpp"

namespace jobs {

struct ServerFolderMove {
  // Whether it counts as moved. When not, it left its folder all the same (its copy is not where
  // the server said): `line` says so, and its index row is to go.
  bool counted = true;
  std::optional<std::string> line;  // a line of the run's errors (a lost connection, for one)
};

// Moves `message` of `folder` (selected on `conn`, read under `uidvalidity`) to `target`. A failure:
// the message did not move (or is not known to have moved).
util::Result<ServerFolderMove> move_to_server_folder(imap_src::ImapConn& conn,
                                                     const accounts::AccountSignIn& sign_in,
                                                     const std::string& folder, std::uint32_t uidvalidity,
                                                     const db::MessageRef& message,
                                                     const std::string& target);

}  // namespace jobs
