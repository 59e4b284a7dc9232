#pragma once
// Forgetting an account that may hold a million messages without holding the index for seconds.
#include <cstdint>
#include <functional>
#include <string>

#include "db/connection.hpp"
#include "db/locked.hpp"
#include "util/error.hpp"

namespace db {

// Forgets up to `limit` of the account's messages with their attachment rows, in one transaction.
// Returns how many messages it forgot (0: none is left).
util::Result<std::int64_t> forget_account_messages(Connection& conn, const std::string& account_id,
                                                   std::int64_t limit);

// Forgets the account's messages step by step, taking the index lock for each step only, so that a
// command waits at most one step; then, under the lock, runs `last` (which removes the account row).
// Steps of `step` messages, or with 0 as many as take some 20 ms. An account that holds most of the
// attachments has the indexes of the list's orders dropped first (one per step) and built again for
// the other accounts' rows at the end, outside the lock. A failed step ends it with that step's
// error: what earlier steps forgot stays forgotten (the next scan of the account reads it again),
// and the next start builds any index left out.
util::Result<void> forget_account(Locked& db, const std::string& account_id,
                                  const std::function<util::Result<void>(Connection&)>& last,
                                  std::int64_t step = 0);

}  // namespace db
