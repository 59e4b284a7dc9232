#pragma once
// Real trees for the scan tests: a temporary folder, files of given sizes and times, and the
// independent counts of du and find to compare the scan's figures with.
#include <fcntl.h>
#include <linux/capability.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/time.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <string>

namespace disk_test {

namespace fs = std::filesystem;

struct TempTree {
  TempTree() {
    std::string tmpl = (fs::temp_directory_path() / "molvara-disk-XXXXXX").string();
    if (!mkdtemp(tmpl.data())) throw std::runtime_error("no temporary folder");
    root = tmpl;
  }
  ~TempTree() {
    // Unreadable folders made by a test must be removable.
    std::string cmd = "chmod -R u+rwx '" + root + "' 2>/dev/null; rm -rf '" + root + "'";
    if (std::system(cmd.c_str()) != 0) fs::remove_all(root);
  }
  TempTree(const TempTree&) = delete;
  TempTree& operator=(const TempTree&) = delete;

  std::string path(const std::string& rel) const { return root + "/" + rel; }

  // A file of `size` bytes (written, so allocated), with parents made.
  void file(const std::string& rel, std::size_t size, std::int64_t mtime = -1) const {
    std::string p = path(rel);
    fs::create_directories(fs::path(p).parent_path());
    write_at(AT_FDCWD, p, size, mtime);
  }
  void dir(const std::string& rel) const { fs::create_directories(path(rel)); }

  static void write_at(int dirfd, const std::string& name, std::size_t size, std::int64_t mtime = -1) {
    int fd = ::openat(dirfd, name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) throw std::runtime_error("cannot create " + name);
    std::string chunk(std::min<std::size_t>(size, 1 << 20), 'x');
    for (std::size_t left = size; left > 0;) {
      std::size_t n = std::min(left, chunk.size());
      if (::write(fd, chunk.data(), n) != static_cast<ssize_t>(n)) throw std::runtime_error("short write");
      left -= n;
    }
    if (mtime >= 0) {
      timespec t[2] = {{mtime, 0}, {mtime, 0}};
      ::futimens(fd, t);
    }
    ::close(fd);
  }

  std::string root;
};

// The output of a command line (the tests' own fixed commands, paths quoted by them).
inline std::string run(const std::string& cmd) {
  std::string out;
  FILE* p = ::popen(cmd.c_str(), "r");
  if (!p) throw std::runtime_error("cannot run " + cmd);
  std::array<char, 4096> buf;
  while (std::size_t n = std::fread(buf.data(), 1, buf.size(), p)) out.append(buf.data(), n);
  if (::pclose(p) != 0) throw std::runtime_error("failed: " + cmd);
  return out;
}

inline std::uint64_t number(const std::string& cmd) { return std::stoull(run(cmd)); }

// A mount made by a command line of the test's own (as root), detached when it goes.
struct Mounted {
  Mounted(const std::string& line, std::string at) : point(std::move(at)) {
    fs::create_directories(point);
    ok = std::system(line.c_str()) == 0;
  }
  ~Mounted() {
    if (ok) ::umount2(point.c_str(), MNT_DETACH);
  }
  Mounted(const Mounted&) = delete;
  Mounted& operator=(const Mounted&) = delete;
  std::string point;
  bool ok = false;
};

// Drops the capabilities that let root read any folder, for this thread and the threads it
// starts (capabilities belong to threads), so an unreadable folder stays unreadable.
inline void drop_read_override() {
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct data[2]{};
  if (::syscall(SYS_capget, &header, data) != 0) throw std::runtime_error("capget");
  for (int cap : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH}) {
    data[cap / 32].effective &= ~(1u << (cap % 32));
    data[cap / 32].permitted &= ~(1u << (cap % 32));
  }
  if (::syscall(SYS_capset, &header, data) != 0) throw std::runtime_error("capset");
}

}  // namespace disk_test
