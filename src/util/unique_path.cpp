#include "util/unique_path.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "util/safe_filename.hpp"

namespace util {
namespace {

struct SplitName {
  std::string_view stem, ext;
};

SplitName split(std::string_view name) {
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return {name, {}};
  return {name.substr(0, dot), name.substr(dot)};
}

}  // namespace

std::string numbered_name(std::string_view name, unsigned long n) {
  if (n == 1) return fit_name(name, kMaxNameBytes);
  const SplitName s = split(name);
  const std::string counter = " (" + std::to_string(n) + ")";
  std::string_view stem = s.stem;
  const std::size_t room =
      kMaxNameBytes > counter.size() + s.ext.size() ? kMaxNameBytes - counter.size() - s.ext.size() : 1;
  if (stem.size() > room) stem = stem.substr(0, std::max<std::size_t>(1, utf8_prefix(stem, room)));
  return std::string(stem) + counter + std::string(s.ext);
}

namespace {

// Taken: an entry of any kind is there. Unreadable for another reason: treated as free, so that
// the exclusive creation reports the reason instead of a search without end.
bool taken(const std::filesystem::path& p) {
  struct stat st;
  return ::lstat(p.c_str(), &st) == 0;
}

std::filesystem::path first_free(const std::filesystem::path& folder, std::string_view name,
                                 unsigned long& n) {
  for (;; ++n) {
    std::filesystem::path p = folder / numbered_name(name, n);
    if (!taken(p)) return p;
  }
}

}  // namespace

Error write_error(const std::filesystem::path& path, int err) {
  return Error(std::strerror(err)).context("não foi possível escrever " + path.string());
}

std::filesystem::path unique_path(const std::filesystem::path& folder, std::string_view name) {
  unsigned long n = 1;
  return first_free(folder, name, n);
}

Result<CreatedFile> create_unique(const std::filesystem::path& folder, std::string_view name) {
  for (unsigned long n = 1;; ++n) {
    std::filesystem::path p = first_free(folder, name, n);
    const int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) return CreatedFile{std::move(p), UniqueFd(fd)};
    // Something appeared at that name since it was looked at: never open it, take the next one.
    if (errno != EEXIST) return fail(write_error(p, errno));
  }
}

}  // namespace util
