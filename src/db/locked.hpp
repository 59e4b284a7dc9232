#pragma once
// AppState.db: the index's connection and the lock that guards it, with the readers that large
// reads spread over while the lock is held.
#include <mutex>

#include "db/connection.hpp"
#include "db/readers.hpp"

namespace db {

struct Locked {
  std::mutex mutex;
  Connection conn;
  Readers readers;
};

}  // namespace db
