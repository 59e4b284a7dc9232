#pragma once
// The answer of a deletion (to the Trash or as administrator), its operations-log texts, and the
// log row every clean of the disk writes.
#include <cstdint>
#include <string>
#include <vector>

#include "db/locked.hpp"
#include "util/error.hpp"
#include "util/json.hpp"

namespace disk {

struct CleanResult {
  std::uint64_t freed = 0;
  bool freed_approx = false;  // `freed` is an estimate of what the disk gives back
  std::uint64_t done = 0;
  std::vector<std::string> needs_admin;  // paths as received
  std::vector<std::string> errors;
};
util::Json to_json(const CleanResult& r);

// "{}: protegido ({})".
std::string protected_line(const std::string& path, const std::string& reason);

// The log details: "{} itens para o Lixo · {} · {} precisam de administrador" and
// "{} itens apagados como administrador · {}".
std::string trash_log_detail(const CleanResult& r);
std::string admin_log_detail(const CleanResult& r);

// One row of the operations log (of no account), written under the index's lock.
util::Result<void> log_clean(db::Locked& db, const char* action, bool ok, std::uint64_t freed,
                             const std::string& detail);

}  // namespace disk
