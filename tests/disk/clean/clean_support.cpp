#include "disk/clean/clean_support.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/mount.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cstdio>
#include <fstream>
#include <random>
#include <sstream>

#include "app/command_table.hpp"
#include "db/ops_log.hpp"

namespace clean_test {

namespace {

std::string make_temp(const char* pattern) {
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
    aside = make_temp("/tmp/molvara-aside.XXXXXX");
    ::chmod(aside.c_str(), 0755);
    ::setenv("MOLVARA_ASIDE_DIR", aside.c_str(), 1);
  }
  ~HomeSetter() {
    std::error_code ec;
    fs::remove_all(home, ec);
    fs::remove_all(aside, ec);
  }
  std::string home, aside;
};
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
  static Copy copy(built);
  return copy.path;
}

TempTree::TempTree() : root_(make_temp("/tmp/molvara-clean.XXXXXX")) {}

TempTree::~TempTree() {
  std::error_code ec;
  fs::remove_all(root_, ec);
}

std::string TempTree::write(const std::string& rel, const std::string& bytes) const {
  std::string path = at(rel);
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return path;
}

std::string TempTree::mkdir(const std::string& rel) const {
  fs::create_directories(at(rel));
  return at(rel);
}

std::string TempTree::link(const std::string& rel, const std::string& target) const {
  fs::create_directories(fs::path(at(rel)).parent_path());
  fs::create_symlink(target, at(rel));
  return at(rel);
}

Mount::Mount(const std::string& kind, const std::string& point) : point_(point) {
  fs::create_directories(point);
  if (kind == "tmpfs") {
    ok_ = ::mount("none", point.c_str(), "tmpfs", 0, "size=16m") == 0;
  } else if (kind.starts_with("overlay:")) {
    ok_ = ::mount("overlay", point.c_str(), "overlay", 0, kind.substr(8).c_str()) == 0;
  } else if (kind.starts_with("bind:")) {
    ok_ = ::mount(kind.substr(5).c_str(), point.c_str(), nullptr, MS_BIND, nullptr) == 0;
  } else if (kind == "ext4") {
    image_ = make_temp("/tmp/molvara-clean-img.XXXXXX") + "/fs.img";
    ok_ = std::system(("truncate -s 32M " + image_ + " && mkfs.ext4 -q " + image_ + " && mount -o loop " +
                       image_ + " " + point)
                          .c_str()) == 0;
  }
  EXPECT_TRUE(ok_) << "could not mount " << kind << " on " << point << " (the tests run as root)";
}

Mount::~Mount() {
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

Surface::~Surface() { dispatcher.reset(); }

app_test::Answer Surface::call(const std::string& name, const util::Json& args) {
  return app_test::call(*dispatcher, name, args);
}

std::vector<db::LogEntry> Surface::log() { return log_of(*state.db); }

std::vector<util::Json> Surface::progress(const std::string& job) {
  std::lock_guard lock(desktop.mutex);
  std::vector<util::Json> out;
  for (const auto& [name, payload] : desktop.events)
    if (name == "progress" && payload.value("job", "") == job) out.push_back(payload);
  return out;
}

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

bool exists_here(const std::string& path) {
  struct stat st;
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

Elevate::Elevate(const TempTree& t, const std::string& body, const std::string& helper) {
  std::string path = t.write("pkexec-stub", "#!/bin/sh\n" + body + "\n");
  ::chmod(path.c_str(), 0755);
  ::setenv("MOLVARA_ELEVATE", path.c_str(), 1);
  ::setenv("MOLVARA_ADMIN_HELPER", helper.c_str(), 1);
}

Elevate::Elevate(const TempTree& t, const std::string& body)
    : Elevate(t, body, trusted_helper(MOLVARA_TEST_HELPER)) {}

Elevate::~Elevate() {
  ::unsetenv("MOLVARA_ELEVATE");
  ::unsetenv("MOLVARA_ADMIN_HELPER");
}

}  // namespace clean_test
