#pragma once
// Helpers of the duplicate, protection and deletion tests: temporary trees, mounts that are
// undone on every way out, the command surface over an in-memory index, and the log rows.
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/app_state.hpp"
#include "app/app_test_support.hpp"
#include "app/dispatcher.hpp"
#include "db/locked.hpp"
#include "db/records.hpp"
#include "disk/clean/duplicates.hpp"
#include "fixtures/memory_index.hpp"

namespace clean_test {

namespace fs = std::filesystem;

// A folder of its own under /tmp (the tests' HOME lives apart, see clean_support.cpp).
class TempTree {
 public:
  TempTree();
  ~TempTree();
  TempTree(const TempTree&) = delete;
  TempTree& operator=(const TempTree&) = delete;
  const std::string& root() const { return root_; }
  std::string at(const std::string& rel) const { return root_ + "/" + rel; }
  // Writes `bytes` (folders made as needed) and returns the full path.
  std::string write(const std::string& rel, const std::string& bytes) const;
  std::string mkdir(const std::string& rel) const;
  std::string link(const std::string& rel, const std::string& target) const;

 private:
  std::string root_;
};

// A mount on a folder, undone when it goes.
class Mount {
 public:
  // "tmpfs", "bind:<source>", "overlay:<its options>", "ext4" (a loop-mounted image of a few
  // megabytes), "ext4:<mkfs.ext4 options>", "fat" (through the kernel's driver, or the FUSE one
  // where the kernel has none), "xfs" (with reflinks) or "btrfs", "btrfs:<mount options>".
  Mount(const std::string& kind, const std::string& point);
  ~Mount();
  Mount(const Mount&) = delete;
  Mount& operator=(const Mount&) = delete;
  bool ok() const { return ok_; }

 private:
  std::string point_;
  std::string image_;
  bool ok_ = false;
};

// The kind of a Mount for an overlay of `lower` that writes to `upper` (work folder `work`).
std::string overlay(const std::string& lower, const std::string& upper, const std::string& work);

// Which FUSE program shows the view: bindfs, or a union whose one writable folder is the source
// (fuse-overlayfs writes beside the point, to "<point>.upper"); the last, unionfs-fuse mounted under
// the name of another folder, "<point>.name" (its "fsname").
enum class FuseKind { Bindfs, UnionfsFuse, FuseOverlayfs, Mergerfs, UnionfsFuseNamedElsewhere };

// A FUSE view of `source` on `point`: the same files under another path, each seen with the
// view's own device (as FUSE, network and overlay views show them). Unmounted when it goes.
class FuseView {
 public:
  FuseView(const std::string& source, const std::string& point, FuseKind kind = FuseKind::Bindfs);
  ~FuseView();
  FuseView(const FuseView&) = delete;
  FuseView& operator=(const FuseView&) = delete;
  bool ok() const { return ok_; }

 private:
  std::string point_;
  bool ok_ = false;
};

// An index in memory with the program's schema, for the cleans run without the command surface.
using fixtures::memory_index;
// Its operations log, newest first.
std::vector<db::LogEntry> log_of(db::Locked& db);
// What a clean writes of each row, to compare the whole log in one assertion.
struct Row {
  std::string action;
  bool ok = false;
  std::int64_t freed = 0;
  std::string detail;
  bool operator==(const Row&) const = default;
};
std::vector<Row> rows_of(db::Locked& db);

// The command surface over an in-memory index, with a desktop that records events.
struct Surface {
  Surface();
  ~Surface();
  app_test::Answer call(const std::string& name, const util::Json& args = util::Json::object());
  std::vector<db::LogEntry> log();
  std::vector<util::Json> progress(const std::string& job);

  app::AppState state;
  app_test::RecordingDesktop desktop;
  std::unique_ptr<app::Dispatcher> dispatcher;
};

// Runs a shell line of the test's own (never with a path from the code under test); its output.
std::string run(const std::string& command);

std::string random_bytes(std::size_t n, unsigned seed);
// The duplicate search's groups over these files, as a scan that read every place would hand
// them to it.
std::vector<disk::DupGroup> search(const std::vector<std::string>& paths);
// The same, made the last duplicate search of `s`; the number of groups.
std::size_t search_into(Surface& s, const std::vector<std::string>& paths);
bool exists_here(const std::string& path);
// The blocks a path holds (st_blocks × 512): a folder's, those of the regular files below it on
// its own file system.
std::uint64_t allocated(const std::string& path);
// Bytes free on the volume mounted at `point`, once what was written or removed is on the disk
// (XFS and btrfs free a removed file's blocks in the background: a freeze waits for that).
std::int64_t free_on(const std::string& point);
// The file's bytes; empty when it cannot be read.
std::string read(const std::string& path);

// A copy of the helper `built` in a folder of its own that root owns and no one else may write,
// as an installed helper is (the build tree may be anyone's); made once, gone at exit.
const std::string& trusted_helper(const std::string& built);

// A pkexec stand-in with this body, chosen through the elevation setting with the helper.
class Elevate {
 public:
  Elevate(const TempTree& t, const std::string& body, const std::string& helper);
  Elevate(const TempTree& t, const std::string& body);  // the trusted copy of the built helper
  ~Elevate();
  Elevate(const Elevate&) = delete;
  Elevate& operator=(const Elevate&) = delete;
};
// The stand-in's body for an accepted prompt: the helper runs (as root, as the tests do).
inline constexpr const char* kAccept = "exec \"$@\"";

// Holds the helper of a test build once a copy is aside: it writes its pid and the copy's hidden
// path into a FIFO, then waits until the FIFO is opened for writing and closed.
class AsideHold {
 public:
  explicit AsideHold(const TempTree& t);
  ~AsideHold();
  AsideHold(const AsideHold&) = delete;
  AsideHold& operator=(const AsideHold&) = delete;

  // Waits (up to 60 s) until the helper holds; false when it never did, or when `gave_up` (asked
  // every 10 ms) said so first.
  bool wait(const std::function<bool()>& gave_up = nullptr);
  void release();

  pid_t pid = 0;
  std::string hidden;

 private:
  std::string fifo_;
};

// Another process's write of `byte` at `at` into `path`: made at once when the file can be
// opened for writing now; when a read lease on it makes openers wait, made as soon as the lease
// is let go, from a thread of its own.
class LateWriter {
 public:
  LateWriter(const std::string& path, off_t at, char byte);
  ~LateWriter();
  LateWriter(const LateWriter&) = delete;
  LateWriter& operator=(const LateWriter&) = delete;
  // Waits until the write is made; false when it could not be.
  bool finish();
  // It had to wait for a lease.
  bool waited() const { return waited_; }

 private:
  std::thread thread_;
  bool waited_ = false;
  bool written_ = false;
};

// The home folder every test of this binary runs with (created before anything reads HOME).
const std::string& test_home();
// The folder of the helper's records of copies set aside, for every test of this binary.
const std::string& aside_dir();

}  // namespace clean_test
