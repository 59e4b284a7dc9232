#include "app/text_export.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <optional>
#include <random>
#include <system_error>

#include "util/ascii.hpp"

namespace app {

namespace {

constexpr const char* kNotExportable = "só é possível exportar .csv ou .txt";
constexpr char kByteOrderMark[] = "\xEF\xBB\xBF";

util::Error os_error(int err) { return util::Error(std::system_category().message(err)); }

// The last component that names something; "." components do not, and ".." or none gives "".
std::string file_name(const std::string& path) {
  std::string last;
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    std::string part = path.substr(start, end - start);
    if (!part.empty() && part != ".") last = part;
    start = end + 1;
  }
  return last == ".." ? std::string() : last;
}

// A file descriptor closed on every path out.
struct Fd {
  int fd = -1;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
  int release() {
    int f = fd;
    fd = -1;
    return f;
  }
};

util::Result<void> write_all(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(os_error(errno));
    }
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return {};
}

std::string random_suffix() {
  static thread_local std::mt19937_64 gen{std::random_device{}()};
  static constexpr char kHex[] = "0123456789abcdef";
  std::string s;
  auto v = gen();
  for (int i = 0; i < 12; ++i, v >>= 4) s += kHex[v & 0xF];
  return s;
}

// Where the bytes really go: a symbolic link is followed, so the link itself survives.
std::string resolve_target(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
  char buf[PATH_MAX];
  if (::realpath(path.c_str(), buf) == nullptr) return path;
  return buf;
}

}  // namespace

bool exportable_name(const std::string& path) {
  std::string name = file_name(path);
  std::size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return false;
  // Only ASCII letters lower-case to the letters of "csv" and "txt", so ASCII folding decides
  // exactly as full Unicode lower-casing would.
  const std::string ext = util::ascii_lower(name.substr(dot + 1));
  return ext == "csv" || ext == "txt";
}

util::Result<void> write_text_file(const std::string& path, const std::string& content) {
  if (!exportable_name(path)) return util::fail(kNotExportable);
  const std::string target = resolve_target(path);

  // An existing target must be writable as it stands (a folder, a read-only file are refused
  // with the system's words); its permissions carry over to the new version.
  std::optional<mode_t> old_mode;
  struct stat st {};
  if (::stat(target.c_str(), &st) == 0) {
    Fd probe{::open(target.c_str(), O_WRONLY | O_CLOEXEC)};
    if (probe.fd < 0) return std::unexpected(os_error(errno));
    old_mode = st.st_mode & 07777;
  }

  std::size_t slash = target.rfind('/');
  std::string folder = slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
  std::string base = slash == std::string::npos ? target : target.substr(slash + 1);

  std::string temp;
  Fd out;
  for (int attempt = 0; attempt < 16 && out.fd < 0; ++attempt) {
    // A shortened name keeps the temporary file within the file system's name limit.
    temp = folder + "." + base.substr(0, 64) + "." + random_suffix() + ".tmp";
    out.fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (out.fd < 0 && errno != EEXIST) return std::unexpected(os_error(errno));
  }
  if (out.fd < 0) return std::unexpected(os_error(EEXIST));

  auto fail_and_clean = [&](int err) -> util::Result<void> {
    if (out.fd >= 0) ::close(out.release());
    ::unlink(temp.c_str());
    return std::unexpected(os_error(err));
  };

  if (old_mode) (void)::fchmod(out.fd, *old_mode);
  std::string bytes;
  bytes.reserve(3 + content.size());
  bytes.append(kByteOrderMark, 3);
  bytes.append(content);
  if (auto w = write_all(out.fd, bytes.data(), bytes.size()); !w) {
    ::close(out.release());
    ::unlink(temp.c_str());
    return w;
  }
  if (::fsync(out.fd) != 0) return fail_and_clean(errno);
  if (::close(out.release()) != 0) return fail_and_clean(errno);
  if (::rename(temp.c_str(), target.c_str()) != 0) return fail_and_clean(errno);

  // The rename itself reaches the disk with the folder's own flush.
  Fd dir{::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
  if (dir.fd >= 0) (void)::fsync(dir.fd);
  return {};
}

}  // namespace app
