/*
 * Creates private folder chains and flushes files and folders to disk, reporting failures as errno
 * text with the path. create_private_dirs first walks up to the nearest existing folder,
 * collecting what is missing, then creates those from the outside in.
 */
#include "util/private_dirs.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "util/unique_fd.hpp"

namespace util {

Error file_error(int err, const std::filesystem::path& path) {
  return Error(std::string(std::strerror(err)) + ": " + path.string());
}

Result<std::vector<std::filesystem::path>> create_private_dirs(const std::filesystem::path& path) {
  std::vector<std::filesystem::path> missing;
  std::filesystem::path p = path.lexically_normal();
  // "/a/b/" ends in an empty file name; without this step "/a/b" would be collected twice.
  if (p.has_relative_path() && p.filename().empty()) p = p.parent_path();  // a trailing separator
  while (!p.empty()) {
    struct stat st;
    if (::stat(p.c_str(), &st) == 0) {
      if (!S_ISDIR(st.st_mode)) return fail(file_error(ENOTDIR, p));
      break;
    }
    if (errno != ENOENT) return fail(file_error(errno, p));
    missing.push_back(p);
    // The parent of the root is the root itself, so the walk must stop here; a relative path ends
    // by becoming empty instead.
    if (!p.has_relative_path()) break;
    p = p.parent_path();
  }
  std::vector<std::filesystem::path> created;
  // missing runs from innermost to outermost, and mkdir needs the parent first.
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
    if (::mkdir(it->c_str(), 0700) == 0) {
      created.push_back(*it);
      continue;
    }
    // Made by someone else in between: fine when it is a folder.
    struct stat st;
    if (errno == EEXIST && ::stat(it->c_str(), &st) == 0 && S_ISDIR(st.st_mode)) continue;
    // Folders already made by this call stay on disk.
    return fail(file_error(errno, *it));
  }
  return created;
}

Result<void> sync_fd(int fd, const std::filesystem::path& path) {
  if (::fsync(fd) != 0) return fail(file_error(errno, path));
  return {};
}

Result<void> sync_dir(const std::filesystem::path& path) {
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd) return fail(file_error(errno, path));
  return sync_fd(fd.get(), path);
}

}  // namespace util
