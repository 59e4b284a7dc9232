// A scan of the whole computer reads every local disk mounted below its root, each file once:
// a disk of its own is walked, a bind of it is not walked again, memory file systems and the
// external volumes' folders are left out. The computer's root and those folders are a test
// tree's own, with real mounts (as root).
#include <gtest/gtest.h>

#include <atomic>
#include <memory>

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

}  // namespace
