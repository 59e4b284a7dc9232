#include "disk/clean/clean_support.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>

#include "app/command_table.hpp"
#include "db/ops_log.hpp"
#include "util/unique_fd.hpp"

namespace clean_test {

namespace {

std::string make_temp(const char* pattern) {
  // mkdtemp replaces the trailing XXXXXX in place, so it needs a writable copy of the pattern.
  std::string p = pattern;
  if (!::mkdtemp(p.data())) throw std::runtime_error("mkdtemp failed");
  return p;
}

// Set before any test (and GLib) reads HOME: the Trash tests look into this home's Trash. The
// helper's records of copies set aside go to a folder of this binary's own, as root's.
struct HomeSetter {
  HomeSetter() {
    home = make_temp("/tmp/molvara-clean-home.XXXXXX");
    ::setenv("HOME", home.c_str(), 1);
    ::unsetenv("XDG_DATA_HOME");
    // As the helper's own folders stand: its records' folder in one of its own.
    aside_root = make_temp("/tmp/molvara-aside.XXXXXX");
    ::chmod(aside_root.c_str(), 0755);
    aside = aside_root + "/molvara-mail/aside";
    fs::create_directories(aside);
    ::setenv("MOLVARA_ASIDE_DIR", aside.c_str(), 1);
  }
  ~HomeSetter() {
    std::error_code ec;
    fs::remove_all(home, ec);
    fs::remove_all(aside_root, ec);
  }
  std::string home, aside_root, aside;
};
// Built during static initialisation, before main() runs a test. The order between source files is
// not fixed, so another file's static initialiser must not call test_home() or aside_dir().
HomeSetter home_setter;

}  // namespace

const std::string& test_home() { return home_setter.home; }
const std::string& aside_dir() { return home_setter.aside; }

const std::string& trusted_helper(const std::string& built) {
  struct Copy {
    std::string dir, path;
    explicit Copy(const std::string& from) {
      dir = make_temp("/tmp/molvara-helper.XXXXXX");
      ::chmod(dir.c_str(), 0755);
      path = dir + "/molvara-admin-helper";
      fs::copy_file(from, path);
      ::chmod(path.c_str(), 0755);
    }
    ~Copy() {
      std::error_code ec;
      fs::remove_all(dir, ec);
    }
  };
  // Made on the first call only: a later call with another `built` still gets the first copy.
  static Copy copy(built);
  return copy.path;
}

TempTree::TempTree() : root_(make_temp("/tmp/molvara-clean.XXXXXX")) {}

// remove_all descends into whatever is mounted below the root, and through a bind mount it would
// delete the source's files. Mounts in the tree must be gone by now.
TempTree::~TempTree() {
  std::error_code ec;
  fs::remove_all(root_, ec);
}

std::string TempTree::write(const std::string& rel, const std::string& bytes) const {
  std::string path = at(rel);
  fs::create_directories(fs::path(path).parent_path());
  // The stream is a temporary, closed at the end of this statement, so the bytes have left its
  // buffer before the path is returned. An existing file is truncated, not replaced, and keeps its
  // inode.
  std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return path;
}

std::string TempTree::mkdir(const std::string& rel) const {
  fs::create_directories(at(rel));
  return at(rel);
}

std::string TempTree::link(const std::string& rel, const std::string& target) const {
  fs::create_directories(fs::path(at(rel)).parent_path());
  // The target is stored as given: a relative one is resolved from the link's own folder, not from
  // the tree's root.
  fs::create_symlink(target, at(rel));
  return at(rel);
}

Mount::Mount(const std::string& kind, const std::string& point) : point_(point) {
  fs::create_directories(point);
  // A loop-mounted image made by `make` (sparse: XFS takes no volume under 300 MB).
  auto loop = [&](const std::string& size, const std::string& make, const std::string& mount) {
    // Set before the command runs, so the destructor removes the image's folder even when making
    // or mounting it fails.
    image_ = make_temp("/tmp/molvara-clean-img.XXXXXX") + "/fs.img";
    return std::system(("truncate -s " + size + " " + image_ + " && " + make + " " + image_ +
                        " >/dev/null 2>&1 && " + mount + " " + image_ + " " + point + " >/dev/null")
                           .c_str()) == 0;
  };
  if (kind == "tmpfs") {
    ok_ = ::mount("none", point.c_str(), "tmpfs", 0, "size=16m") == 0;
  } else if (kind.starts_with("overlay:")) {
    ok_ = ::mount("overlay", point.c_str(), "overlay", 0, kind.substr(8).c_str()) == 0;
  } else if (kind.starts_with("bind:")) {
    ok_ = ::mount(kind.substr(5).c_str(), point.c_str(), nullptr, MS_BIND, nullptr) == 0;
  } else if (kind == "ext4" || kind.starts_with("ext4:")) {
    // "ext4" has nothing after its four letters and gives no options; "ext4:-I 128" is cut at 5
    // and gives "-I 128".
    ok_ = loop("32M", "mkfs.ext4 -q " + kind.substr(kind.size() > 4 ? 5 : 4), "mount -o loop");
  } else if (kind == "xfs") {
    ok_ = loop("300M", "mkfs.xfs -q -m reflink=1", "mount -o loop");
  } else if (kind == "btrfs" || kind.starts_with("btrfs:")) {
    // With options the comma joins them to "loop": "btrfs:ro" becomes "mount -o loop,ro".
    ok_ = loop("256M", "mkfs.btrfs -q -f", "mount -o loop" + (kind.size() > 5 ? "," + kind.substr(6) : ""));
  } else if (kind == "fat") {
    // The kernel's driver where it has one, else the FUSE one.
    const bool kernel = read("/proc/filesystems").find("\tvfat\n") != std::string::npos;
    ok_ = loop("32M", "mkfs.vfat", kernel ? "mount -t vfat -o loop" : "fusefat -o rw+");
  }
  // gtest's ASSERT macros cannot be used in a constructor, so the test goes on after this failure;
  // callers check ok() before they rely on the mount.
  EXPECT_TRUE(ok_) << "could not mount " << kind << " on " << point << " (the tests run as root)";
}

Mount::~Mount() {
  // Detaching works even while something still holds a file open there, where a plain unmount
  // would fail as busy.
  if (ok_) ::umount2(point_.c_str(), MNT_DETACH);
  if (!image_.empty()) {
    std::error_code ec;
    fs::remove_all(fs::path(image_).parent_path(), ec);
  }
}

FuseView::FuseView(const std::string& source, const std::string& point, FuseKind kind) : point_(point) {
  fs::create_directories(point);
  const std::string to = " '" + point + "'";
  std::string line;
  switch (kind) {
    // Either may be mounted over a folder in use (the tests' home).
    case FuseKind::Bindfs:
      line = "bindfs -o nonempty '" + source + "'" + to;
      break;
    case FuseKind::UnionfsFuse:
      line = "unionfs-fuse -o nonempty '" + source + "=RW'" + to;
      break;
    case FuseKind::FuseOverlayfs:
      // Both folders lie beside the point, not below it, where the view would cover them. They
      // outlive the view and go with the tree that holds them.
      fs::create_directories(point + ".upper");
      fs::create_directories(point + ".work");
      line = "fuse-overlayfs -o 'lowerdir=" + source + ",upperdir=" + point + ".upper,workdir=" + point +
             ".work'" + to;
      break;
    case FuseKind::UnionfsFuseNamedElsewhere:
      fs::create_directories(point + ".name");
      line = "unionfs-fuse -o 'fsname=" + point + ".name' '" + source + "=RW'" + to;
      break;
    case FuseKind::Mergerfs:
      line = "mergerfs '" + source + "'" + to;
      break;
  }
  ok_ = std::system(line.c_str()) == 0;
  EXPECT_TRUE(ok_) << "could not mount: " << line << " (bindfs, unionfs-fuse, fuse-overlayfs and mergerfs "
                   << "installed by scripts/install-deps, the tests run as root)";
}

FuseView::~FuseView() {
  if (!ok_) return;
  // A view still busy is detached: it goes once nothing holds it, and its daemon with it.
  if (std::system(("fusermount -u '" + point_ + "' 2>/dev/null").c_str()) != 0)
    ::umount2(point_.c_str(), MNT_DETACH);
}

std::vector<db::LogEntry> log_of(db::Locked& db) {
  auto rows = db::recent_log(*db.lock());
  // The streamed part is evaluated only when the check fails, so error() is not asked of a good
  // result.
  EXPECT_TRUE(rows) << rows.error().text();
  return rows ? *rows : std::vector<db::LogEntry>{};
}

std::vector<Row> rows_of(db::Locked& db) {
  std::vector<Row> out;
  for (const db::LogEntry& e : log_of(db)) out.push_back({e.action, e.ok, e.freed, e.detail});
  return out;
}

Surface::Surface() {
  state.db = memory_index();
  dispatcher = std::make_unique<app::Dispatcher>(app::command_table(), state, desktop);
}

// The dispatcher was given the state and the desktop, so it goes while both still exist.
Surface::~Surface() { dispatcher.reset(); }

app_test::Answer Surface::call(const std::string& name, const util::Json& args) {
  return app_test::call(*dispatcher, name, args);
}

std::vector<db::LogEntry> Surface::log() { return log_of(*state.db); }

std::vector<util::Json> Surface::progress(const std::string& job) {
  // Events are read under the desktop's mutex and returned as copies, so the caller can inspect
  // them without the lock.
  std::lock_guard lock(desktop.mutex);
  std::vector<util::Json> out;
  for (const auto& [name, payload] : desktop.events)
    if (name == "progress" && payload.value("job", "") == job) out.push_back(payload);
  return out;
}

// The exit status is dropped and a failed popen gives an empty string. A caller that must know of
// success has the command print something, as free_on() does with "echo ok".
std::string run(const std::string& command) {
  std::string out;
  FILE* p = ::popen(command.c_str(), "r");
  if (!p) return out;
  std::array<char, 4096> buf;
  while (std::size_t n = std::fread(buf.data(), 1, buf.size(), p)) out.append(buf.data(), n);
  ::pclose(p);
  return out;
}

std::string overlay(const std::string& lower, const std::string& upper, const std::string& work) {
  return "overlay:lowerdir=" + lower + ",upperdir=" + upper + ",workdir=" + work;
}

std::string random_bytes(std::size_t n, unsigned seed) {
  std::mt19937_64 gen(seed);
  std::string s(n, '\0');
  // Each 64-bit draw gives eight bytes, lowest first, and the last draw is cut short: for n = 10
  // the second gives two. The generator's sequence is fixed by the standard, so a seed always
  // gives the same bytes.
  for (std::size_t i = 0; i < n; i += 8) {
    std::uint64_t v = gen();
    for (std::size_t k = 0; k < 8 && i + k < n; ++k) s[i + k] = static_cast<char>(v >> (8 * k));
  }
  return s;
}

std::vector<disk::DupGroup> search(const std::vector<std::string>& paths) {
  std::vector<disk::DupCandidate> candidates;
  for (const std::string& p : paths) {
    disk::FileEntry entry;
    entry.size = fs::file_size(p);
    entry.path = p;
    candidates.push_back({entry, p});
  }
  std::atomic<bool> cancel{false};
  return disk::duplicates(candidates, cancel, [](std::uint64_t, std::uint64_t, const std::string&) {});
}

std::size_t search_into(Surface& s, const std::vector<std::string>& paths) {
  auto groups = std::make_shared<const std::vector<disk::DupGroup>>(search(paths));
  s.state.dups->replace(groups);
  return groups->size();
}

std::int64_t free_on(const std::string& point) {
  EXPECT_EQ(
      run("sync -f '" + point + "' && fsfreeze -f '" + point + "' && fsfreeze -u '" + point + "' && echo ok"),
      "ok\n");
  struct statvfs v {};
  EXPECT_EQ(::statvfs(point.c_str(), &v), 0);
  // Block counts are in units of f_frsize: 1000 free blocks of 4096 are 4,096,000 bytes. The
  // result is signed so that the difference of two readings may fall below zero.
  return static_cast<std::int64_t>(v.f_bfree * v.f_frsize);
}

std::uint64_t allocated(const std::string& path) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) return 0;
  if (!S_ISDIR(st.st_mode)) return static_cast<std::uint64_t>(st.st_blocks) * 512;
  std::uint64_t total = 0;
  for (auto it = fs::recursive_directory_iterator(path); it != fs::recursive_directory_iterator(); ++it) {
    struct stat in;
    if (::lstat(it->path().c_str(), &in) != 0 || in.st_dev != st.st_dev) {
      if (S_ISDIR(in.st_mode)) it.disable_recursion_pending();
      continue;
    }
    // Folders' own blocks and symlinks are left out, and a file with two hard links below the path
    // counts twice.
    if (S_ISREG(in.st_mode)) total += static_cast<std::uint64_t>(in.st_blocks) * 512;
  }
  return total;
}

bool exists_here(const std::string& path) {
  struct stat st;
  // lstat does not follow links, so a dangling symlink counts as existing.
  return ::lstat(path.c_str(), &st) == 0;
}

std::string read(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace clean_test

namespace clean_test {

AsideHold::AsideHold(const TempTree& t) : fifo_(t.at("hold")) {
  EXPECT_EQ(::mkfifo(fifo_.c_str(), 0600), 0);
  ::setenv("MOLVARA_HOLD_ASIDE", fifo_.c_str(), 1);
}

AsideHold::~AsideHold() {
  ::unsetenv("MOLVARA_HOLD_ASIDE");
  ::unlink(fifo_.c_str());
}

// The message is the pid and the path, each ended by a NUL. With no writer on the FIFO, read gives
// 0 both before the helper opens it and after it closes it, so the end counts only once two NULs
// have come.
bool AsideHold::wait(const std::function<bool()>& gave_up) {
  util::UniqueFd fd(::open(fifo_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  std::string said;
  for (int i = 0; i < 6000 && fd; ++i) {
    char buf[4096];
    ssize_t n = ::read(fd.get(), buf, sizeof buf);
    if (n > 0) {
      said.append(buf, static_cast<std::size_t>(n));
      continue;
    }
    if (n == 0 && std::ranges::count(said, '\0') == 2) {
      pid = std::stoi(said.substr(0, said.find('\0')));
      // For "42", NUL, "/a/b", NUL (8 bytes) the first NUL is at 2: the path starts at 3 and is 8
      // - 2 - 2 = 4 long.
      hidden = said.substr(said.find('\0') + 1, said.size() - said.find('\0') - 2);
      return true;
    }
    // Asked only after the message was looked for, so a complete one wins over giving up.
    if (gave_up && gave_up()) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

// Opening for writing blocks until a reader has the FIFO open: call this only after wait()
// returned true, or it may hang. The temporary closes the descriptor at once.
void AsideHold::release() { util::UniqueFd(::open(fifo_.c_str(), O_WRONLY | O_CLOEXEC)); }

namespace {

bool write_byte(int fd, off_t at, char byte) { return fd >= 0 && ::pwrite(fd, &byte, 1, at) == 1; }

}  // namespace

LateWriter::LateWriter(const std::string& path, off_t at, char byte) {
  util::UniqueFd now(::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC));
  // Under a lease a non-blocking open fails with EWOULDBLOCK, yet starts the break. On another
  // error the descriptor is invalid, write_byte() returns false and finish() reports it.
  if (now || errno != EWOULDBLOCK) {
    written_ = write_byte(now.get(), at, byte);
    return;
  }
  // The lease is breaking now: the open waits until its holder lets it go. It opens the file the
  // path leads to now, wherever the file is by then.
  waited_ = true;
  // O_PATH neither waits for the lease nor breaks it, and it pins this file: the reopening through
  // /proc/self/fd reaches it even after a rename.
  auto file = std::make_shared<util::UniqueFd>(::open(path.c_str(), O_PATH | O_CLOEXEC));
  thread_ = std::thread([this, file, at, byte] {
    const std::string again = "/proc/self/fd/" + std::to_string(file->get());
    util::UniqueFd fd(::open(again.c_str(), O_WRONLY | O_CLOEXEC));
    written_ = write_byte(fd.get(), at, byte);
  });
}

LateWriter::~LateWriter() { finish(); }

bool LateWriter::finish() {
  // The thread sets written_, so it may be read only after the join. A second call finds nothing
  // to join and gives the same answer.
  if (thread_.joinable()) thread_.join();
  return written_;
}

Elevate::Elevate(const TempTree& t, const std::string& body, const std::string& helper) {
  std::string path = t.write("pkexec-stub", "#!/bin/sh\n" + body + "\n");
  ::chmod(path.c_str(), 0755);
  ::setenv("MOLVARA_ELEVATE", path.c_str(), 1);
  ::setenv("MOLVARA_ADMIN_HELPER", helper.c_str(), 1);
}

#ifdef MOLVARA_TEST_HELPER
Elevate::Elevate(const TempTree& t, const std::string& body)
    : Elevate(t, body, trusted_helper(MOLVARA_TEST_HELPER)) {}
#endif

// The variables are removed, not put back to earlier values, so an Elevate nested in another would
// leave the outer one without its settings.
Elevate::~Elevate() {
  ::unsetenv("MOLVARA_ELEVATE");
  ::unsetenv("MOLVARA_ADMIN_HELPER");
}

}  // namespace clean_test
