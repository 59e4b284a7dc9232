#pragma once
// A folder's name as the server lists it, which the server and the index take, beside its display
// form, which the job's texts show: decoded once, when the job takes the folder up.
#include <string>

namespace jobs {

struct FolderName {
  std::string raw;
  std::string display;

  static FolderName of(std::string raw);
};

}  // namespace jobs
