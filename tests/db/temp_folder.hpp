#pragma once
// A temporary folder for an index file, removed with everything in it.
#include <unistd.h>

#include <filesystem>
#include <stdexcept>
#include <string>

namespace db::testing {

struct TempFolder {
  TempFolder() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "molvara-db-XXXXXX").string();
    if (!mkdtemp(tmpl.data())) throw std::runtime_error("no temporary folder");
    dir = tmpl;
  }
  ~TempFolder() { std::filesystem::remove_all(dir); }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  std::string index() const { return dir + "/index.sqlite"; }
  std::string dir;
};

}  // namespace db::testing
