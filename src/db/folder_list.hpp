#pragma once
// The indexed folders with the number and size of their messages.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "db/connection.hpp"
#include "util/error.hpp"
#include "util/json.hpp"

namespace db {

struct FolderOption {
  std::string name;   // raw name: the value other commands and filters take
  std::string label;  // display form of the name
  std::int64_t count = 0;
  std::int64_t size = 0;
};
util::Json to_json(const FolderOption& f);

// One entry per raw name (merged across accounts when none is given), ordered by raw name in
// byte order. `label` is left empty: it is decoded after the lock is released (db/display_folders).
util::Result<std::vector<FolderOption>> list_folders(Connection& conn,
                                                     const std::optional<std::string>& account);

}  // namespace db
