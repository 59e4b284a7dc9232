// A scan of the whole computer reads every local disk mounted below its root, each file once:
// a disk of its own is walked, a bind of it is not walked again, memory file systems and the
// external volumes' folders are left out. The computer's root and those folders are a test
// tree's own, with real mounts (as root).
#include <fcntl.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <memory>

#include "disk/clean/duplicates.hpp"
#include "disk/mounts.hpp"
#include "disk/scan/scan_command.hpp"
#include "disk/scan/volumes.hpp"
#include "disk/tree_fixture.hpp"

namespace {

using disk_test::TempTree;

// A loop-mounted ext4 image (kept beside the tree) at `point`.
std::unique_ptr<disk_test::Mounted> ext4(const TempTree& images, const std::string& name,
                                         const std::string& point) {
  const std::string image = images.path(name + ".img");
  return std::make_unique<disk_test::Mounted>(
      "truncate -s 16M " + image + " && mkfs.ext4 -q " + image + " && mount -o loop " + image + " " + point,
      point);
}

struct Ignored final : disk::JobProgress {
  void report(std::string_view, std::uint64_t, std::uint64_t, const std::string&) override {}
  void ended() override {}
};

TEST(ComputerScan, EveryLocalDiskBelowTheRootOnce) {
  TempTree t, images;
  t.file("sys/a", 1000);
  std::vector<std::unique_ptr<disk_test::Mounted>> mounts;
  mounts.push_back(ext4(images, "home", t.path("disks/home")));
  mounts.push_back(ext4(images, "usb", t.path("media/usb")));
  for (const auto& m : mounts) ASSERT_TRUE(m->ok);
  t.file("disks/home/ana/big", 2'000'000);
  t.file("disks/home/ana/small", 3000);
  t.file("media/usb/photo", 5000);
  // The home disk shown again inside the tree and among the external volumes; a memory volume.
  mounts.push_back(std::make_unique<disk_test::Mounted>(
      "mount --bind " + t.path("disks/home") + " " + t.path("srv/view"), t.path("srv/view")));
  mounts.push_back(std::make_unique<disk_test::Mounted>(
      "mount --bind " + t.path("disks/home/ana") + " " + t.path("media/ana"), t.path("media/ana")));
  mounts.push_back(std::make_unique<disk_test::Mounted>("mount -t tmpfs -o size=4m none " + t.path("scratch"),
                                                        t.path("scratch")));
  for (const auto& m : mounts) ASSERT_TRUE(m->ok);
  t.file("scratch/ram", 7000);
  const disk::ComputerScope scope{t.root, {t.path("media")}};

  std::vector<std::pair<std::string, std::optional<std::string>>> cards;
  for (auto& v : disk::external_volumes(disk::read_mounts(), scope)) cards.emplace_back(v.path, v.covered_by);
  EXPECT_EQ(cards, (decltype(cards){{t.path("media/usb"), std::nullopt}, {t.path("media/ana"), t.root}}))
      << "the bound folder keeps its card, named after the computer that reads it";

  std::atomic<bool> cancel{false};
  Ignored progress;
  for (bool external : {false, true}) {
    SCOPED_TRACE(external ? "with the external volumes" : "the computer alone");
    disk::ScanResult r = disk::scan_computer(external, std::nullopt, cancel, progress, scope);
    const std::uint64_t usb = external ? 5000 : 0;
    EXPECT_EQ(r.report.root, external ? std::string(disk::kComputerRoot) : t.root);
    EXPECT_EQ(r.report.total_files, 3u + (external ? 1 : 0));
    EXPECT_EQ(r.report.total_size, 1000u + 2'000'000u + 3000u + usb);
    EXPECT_TRUE(r.index.dirs.contains(t.path("disks/home/ana")));
    EXPECT_FALSE(r.index.dirs.contains(t.path("srv/view/ana"))) << "a bind of a walked disk is not walked";
    EXPECT_FALSE(r.index.dirs.contains(t.path("media/ana"))) << "nor is a card the computer already reads";
    EXPECT_EQ(r.index.files.size(), 1u);
  }
}

// A btrfs disk: the subvolume @a mounted first, then the top level elsewhere, which alone shows
// @b, its own files and a read-only snapshot of @a nested in @b, a folder of @b bound elsewhere; and
// an NTFS disk through ntfs-3g.
// Each subvolume's files are counted once, the snapshot is left out, and a scan of the top level
// alone counts the snapshot but offers none of its files as a duplicate.
TEST(ComputerScan, BtrfsSubvolumesOnceAndNtfs) {
  TempTree t, images;
  t.file("sys/a", 1000);
  const std::string image = images.path("btrfs.img"), ntfs = images.path("ntfs.img");
  {
    disk_test::Mounted setup("truncate -s 300M " + image + " && mkfs.btrfs -q " + image +
                                 " >/dev/null && mount -o loop " + image + " " + images.path("setup"),
                             images.path("setup"));
    ASSERT_TRUE(setup.ok) << "a loop btrfs volume needs root and btrfs-progs";
    for (const char* sub : {"@a", "@b"})
      ASSERT_EQ(std::system(("btrfs -q subvolume create " + images.path("setup/") + sub).c_str()), 0);
    TempTree::write_at(AT_FDCWD, images.path("setup/@a/big"), 2'000'000);
    TempTree::write_at(AT_FDCWD, images.path("setup/@b/b1"), 3000);
    std::filesystem::create_directories(images.path("setup/@b/work"));
    TempTree::write_at(AT_FDCWD, images.path("setup/@b/work/w1"), 4000);
    TempTree::write_at(AT_FDCWD, images.path("setup/own"), 7000);
    ASSERT_EQ(std::system(("btrfs -q subvolume snapshot -r " + images.path("setup/@a") + " " +
                           images.path("setup/@b/snap"))
                              .c_str()),
              0);
  }
  std::vector<std::unique_ptr<disk_test::Mounted>> mounts;
  mounts.push_back(std::make_unique<disk_test::Mounted>(
      "mount -o loop,subvol=@a " + image + " " + t.path("disks/a"), t.path("disks/a")));
  mounts.push_back(std::make_unique<disk_test::Mounted>(
      "mount -o loop,subvolid=5 " + image + " " + t.path("disks/top"), t.path("disks/top")));
  // A folder of @b bound nearer the root than the top level's mount, which walks @b whole.
  mounts.push_back(std::make_unique<disk_test::Mounted>(
      "mount --bind " + t.path("disks/top/@b/work") + " " + t.path("work"), t.path("work")));
  mounts.push_back(std::make_unique<disk_test::Mounted>(
      "truncate -s 16M " + ntfs + " && mkntfs -F -q -Q " + ntfs +
          " 2>/dev/null && mount -t ntfs-3g -o loop " + ntfs + " " + t.path("disks/win"),
      t.path("disks/win")));
  for (const auto& m : mounts) ASSERT_TRUE(m->ok) << m->point << ": needs root, btrfs-progs and ntfs-3g";
  t.file("disks/win/doc", 5000);
  const disk::ComputerScope scope{t.root, {t.path("media")}};
  std::atomic<bool> cancel{false};
  Ignored progress;

  disk::ScanResult r = disk::scan_computer(false, std::nullopt, cancel, progress, scope);
  EXPECT_EQ(r.report.total_files, 6u);
  EXPECT_EQ(r.report.total_size, 1000u + 2'000'000u + 3000u + 4000u + 7000u + 5000u);
  EXPECT_TRUE(r.index.dirs.contains(t.path("disks/top/@b"))) << "a subvolume only the top level shows";
  EXPECT_EQ(r.index.dirs.at(t.path("disks/top/@a")).files, 0u) << "walked through its own mount";
  EXPECT_EQ(r.index.dirs.at(t.path("disks/top/@b/snap")).files, 0u) << "a read-only snapshot";
  ASSERT_EQ(r.index.files.size(), 1u);
  EXPECT_EQ(r.index.files[0].path, t.path("disks/a/big"));

  disk::ScanResult top = disk::scan_roots({t.path("disks/top")}, std::nullopt, {}, cancel, {});
  EXPECT_EQ(top.report.total_files, 5u) << "@a, its snapshot, @b (two) and the top level's own";
  ASSERT_EQ(top.index.files.size(), 1u) << "the snapshot's copy is no duplicate to clean";
  EXPECT_EQ(top.index.files[0].path, t.path("disks/top/@a/big"));
  EXPECT_TRUE(disk::duplicates(disk::dup_candidates(top.index, 0), cancel, {}).empty());
}

}  // namespace
