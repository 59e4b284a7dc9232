#include "disk/resolve.hpp"

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

#include "disk/open_dir.hpp"
#include "disk/paths.hpp"
#include "util/utf8.hpp"

namespace disk {

namespace {

constexpr const char* kNoSuchItem = " não corresponde a nenhum item da última análise";

void add_once(std::vector<std::string>& list, std::string bytes) {
  if (std::find(list.begin(), list.end(), bytes) == list.end()) list.push_back(std::move(bytes));
}

// Every path of the scan, or of the disk below a resolvable folder, whose text is `text`.
std::vector<std::string> candidates(const DiskIndex& index, const std::string& text, int depth) {
  std::vector<std::string> out;
  const std::string key = normalize(text);
  auto [from, to] = index.lossy.equal_range(key);
  for (auto it = from; it != to; ++it) add_once(out, it->second);
  if (depth > 64 || key.find(util::kReplacementCharacter) == std::string::npos) {
    add_once(out, key);
    return out;
  }
  // Entries not kept by the index (small files): read their folder.
  std::string_view parent = parent_of(key);
  std::string_view name = last_name(key);
  if (parent.empty() || name.empty()) return out;
  for (const std::string& folder : candidates(index, std::string(parent), depth + 1)) {
    int fd = open_folder(folder);
    if (fd < 0) continue;
    DIR* d = ::fdopendir(fd);
    if (!d) {
      ::close(fd);
      continue;
    }
    while (dirent* e = ::readdir(d)) {
      std::string_view entry(e->d_name);
      if (entry != "." && entry != ".." && path_text(entry) == name) add_once(out, join(folder, entry));
    }
    ::closedir(d);
  }
  // An indexed folder's own bytes count as a candidate even if it has gone from the disk.
  if (index.dirs.contains(key)) add_once(out, key);
  return out;
}

}  // namespace

util::Result<std::string> resolve_path(const DiskIndex& index, const std::string& text) {
  if (text.find(util::kReplacementCharacter) == std::string::npos) return text;
  std::vector<std::string> found = candidates(index, text, 0);
  if (found.size() == 1) return found.front();
  if (found.empty()) return util::fail(text + kNoSuchItem);
  return util::fail(
      text + " corresponde a mais do que um item da última análise; mude o nome pelo gestor de ficheiros");
}

util::Result<std::string> real_bytes(const DiskIndex* index, const std::string& text) {
  if (text.find(util::kReplacementCharacter) == std::string::npos) return text;
  if (!index) return util::fail(text + kNoSuchItem);
  return resolve_path(*index, text);
}

}  // namespace disk
