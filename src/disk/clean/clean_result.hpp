#pragma once
// The answer of a deletion (to the Trash or as administrator) and its operations-log texts.
#include <cstdint>
#include <string>
#include <vector>

#include "util/json.hpp"

namespace disk {

struct CleanResult {
  std::uint64_t freed = 0;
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

}  // namespace disk
