/*
 * Works on path bytes alone and never asks the disk, so links and ".." are not resolved. normalize
 * builds the form the comparing functions count on: single separators, and none at the end except
 * for "/" itself. The functions that return a string_view give a slice of their argument, so the
 * caller's text must outlive the result.
 */
#include "disk/paths.hpp"

#include <algorithm>

#include "util/utf8.hpp"

namespace disk {

std::string normalize(std::string_view path) {
  std::string out;
  out.reserve(path.size());
  const bool absolute = !path.empty() && path.front() == '/';
  if (absolute) out.push_back('/');
  std::size_t i = 0;
  bool first = true;
  while (i < path.size()) {
    while (i < path.size() && path[i] == '/') ++i;
    std::size_t end = path.find('/', i);
    if (end == std::string_view::npos) end = path.size();
    std::string_view part = path.substr(i, end - i);
    i = end;
    if (part.empty()) continue;
    // A leading "." of a relative path stays, as the path's own start.
    if (part == "." && !(first && !absolute)) continue;
    if (!out.empty() && out.back() != '/') out.push_back('/');
    out.append(part);
    first = false;
  }
  return out;
}

std::string join(std::string_view dir, std::string_view name) {
  std::string out;
  out.reserve(dir.size() + 1 + name.size());
  out.append(dir);
  if (!out.empty() && out.back() != '/') out.push_back('/');
  out.append(name);
  return out;
}

std::string_view parent_of(std::string_view path) {
  if (path.empty() || path == "/") return {};
  std::size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) return {};
  // Cutting at slash 0 would leave "/a" with an empty parent, which means none; its parent is "/".
  if (slash == 0) return path.substr(0, 1);
  return path.substr(0, slash);
}

std::string_view last_name(std::string_view path) {
  std::size_t slash = path.rfind('/');
  std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  if (name == "." || name == "..") return {};
  return name;
}

bool lies_under(std::string_view path, std::string_view folder) {
  if (folder == "/") return !path.empty() && path.front() == '/';
  if (!path.starts_with(folder)) return false;
  // The byte after the folder must be a separator: "/ab" starts with "/a" but does not lie below
  // it.
  return path.size() == folder.size() || path[folder.size()] == '/';
}

std::string_view below(std::string_view path, std::string_view folder) {
  if (folder == "/") return path;
  // substr throws when its start is past the end, hence the clamp.
  return path.substr(std::min(folder.size(), path.size()));
}

std::size_t depth_of(std::string_view path) {
  // "/a/b" has two separators for two components; "a/b" has only one, so a relative path gets one
  // more.
  std::size_t n = static_cast<std::size_t>(std::count(path.begin(), path.end(), '/'));
  if (!path.empty() && path.front() != '/') ++n;
  if (path == "/") return 0;
  return n;
}

std::string path_text(std::string_view bytes) {
  if (util::valid_utf8(bytes)) return std::string(bytes);
  return util::lossy_utf8(bytes);
}

}  // namespace disk
