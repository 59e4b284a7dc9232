// Mount tables as mountinfo writes them: which mount points a walk enters, and which mounts
// are external volumes.
#include "disk/mounts.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "disk/scan/volumes.hpp"

namespace {

// A desktop with an ext4 system disk, a bind mount, a USB stick, a gvfs share, a container
// layer, the kernel's own file systems and a second disk under /mnt.
constexpr const char* kDesktop =
    "22 28 0:21 / /proc rw,relatime - proc proc rw\n"
    "23 28 0:22 / /sys rw,relatime - sysfs sysfs rw\n"
    "28 1 8:2 / / rw,relatime shared:1 - ext4 /dev/sda2 rw\n"
    "40 28 0:25 / /run rw,nosuid - tmpfs tmpfs rw\n"
    "41 28 8:2 /home/ana/Fotos /srv/fotos rw,relatime shared:1 - ext4 /dev/sda2 rw\n"
    "42 40 8:17 / /run/media/ana/PEN\\040USB rw,nosuid - vfat /dev/sdb1 rw\n"
    "43 40 0:50 / /run/user/1000/gvfs rw,nosuid - fuse.gvfsd-fuse gvfsd-fuse rw\n"
    "44 28 0:60 / /var/lib/docker/overlay2/abc/merged rw - overlay overlay rw,lowerdir=/x\n"
    "45 28 8:33 / /mnt/dados rw,relatime - ext4 /dev/sdc1 rw\n"
    "46 28 8:2 /home/ana /mnt/ana rw,relatime - ext4 /dev/sda2 rw\n";

// btrfs with the usual subvolumes: each has its own device number, all are one file system.
constexpr const char* kBtrfs =
    "30 1 0:31 /@ / rw,relatime - btrfs /dev/nvme0n1p3 rw,subvol=/@\n"
    "31 30 0:33 /@home /home rw,relatime - btrfs /dev/nvme0n1p3 rw,subvol=/@home\n"
    "32 30 0:34 /@snapshots /.snapshots rw,relatime - btrfs /dev/nvme0n1p3 rw,subvol=/@snapshots\n"
    "33 30 0:35 /@/home/ana/proj /home/ana/proj-bind rw - btrfs /dev/nvme0n1p3 rw\n"
    "34 30 0:36 / /boot/efi rw - vfat /dev/nvme0n1p1 rw\n";

disk::MountPlan plan(const char* table, std::vector<disk::RootPath> roots) {
  return disk::plan_mounts(disk::parse_mountinfo(table), roots);
}

TEST(MountInfo, ReadsFieldsAndEscapes) {
  disk::MountTable t = disk::parse_mountinfo(kDesktop);
  ASSERT_EQ(t.mounts.size(), 10u);
  EXPECT_EQ(t.mounts[5].point, "/run/media/ana/PEN USB");
  EXPECT_EQ(t.mounts[5].fstype, "vfat");
  EXPECT_EQ(t.mounts[4].root, "/home/ana/Fotos");
  EXPECT_EQ(t.holding("/run/media/ana/PEN USB/x")->source, "/dev/sdb1");
  EXPECT_EQ(t.holding("/home/ana")->point, "/");
  EXPECT_TRUE(disk::parse_mountinfo("garbage\n\n1 2\n").mounts.empty());
}

TEST(MountPlan, SystemScanWalksEachTreeOnce) {
  disk::MountPlan p = plan(kDesktop, {{"/", "/"}});
  // The bind mounts show folders of the system disk that the walk of "/" reaches anyway.
  for (const char* dropped : {"/srv/fotos", "/mnt/ana", "/proc", "/sys", "/run", "/run/media/ana/PEN USB",
                              "/run/user/1000/gvfs", "/var/lib/docker/overlay2/abc/merged", "/mnt/dados"})
    EXPECT_TRUE(p.dropped.contains(dropped)) << dropped;
  EXPECT_TRUE(p.entered.empty());
}

TEST(MountPlan, BindOfAFolderOutsideTheRootIsWalked) {
  // Scanning /srv: the photos bound there live under /home, which this scan does not walk.
  disk::MountPlan p = plan(kDesktop, {{"/srv", "/srv"}});
  EXPECT_TRUE(p.entered.contains("/srv/fotos"));
  // Scanning /home/ana: its photos are already in the walk.
  disk::MountPlan q = plan(kDesktop, {{"/home/ana", "/home/ana"}});
  EXPECT_TRUE(q.entered.empty());
}

TEST(MountPlan, ExternalRootsAreNotWalkedTwice) {
  disk::MountPlan p = plan(kDesktop, {{"/", "/"}, {"/run/media/ana/PEN USB", "/run/media/ana/PEN USB"}});
  EXPECT_TRUE(p.dropped.contains("/run/media/ana/PEN USB"));
}

TEST(MountPlan, BtrfsSubvolumesAreOneFileSystem) {
  disk::MountPlan p = plan(kBtrfs, {{"/", "/"}});
  EXPECT_TRUE(p.entered.contains("/home"));
  EXPECT_TRUE(p.entered.contains("/.snapshots"));
  EXPECT_TRUE(p.dropped.contains("/home/ana/proj-bind"));  // a folder of @ shown again
  EXPECT_TRUE(p.dropped.contains("/boot/efi"));            // another volume
}

TEST(MountPlan, WalkPathsFollowTheRootAsGiven) {
  // A root reached through a link: mount points are met under the walked path.
  disk::MountPlan p = plan(kDesktop, {{"/link-to-srv", "/srv"}});
  EXPECT_TRUE(p.entered.contains("/link-to-srv/fotos"));
}

TEST(Volumes, ExternalOnesUnderTheUsualFolders) {
  auto ext = disk::external_volumes(disk::parse_mountinfo(kDesktop));
  // The stick and the second disk; not the gvfs share, not the system disk's folder at /mnt/ana.
  EXPECT_EQ(ext, (std::vector<std::string>{"/run/media/ana/PEN USB", "/mnt/dados"}));
}

TEST(Volumes, SystemDiskAndHomeAreOffered) {
  auto list = disk::volumes(disk::read_mounts(), std::string("/tmp"));
  ASSERT_GE(list.size(), 2u);
  EXPECT_EQ(list.front().path, "/");
  EXPECT_EQ(list.front().name, "Disco do sistema");
  EXPECT_GT(list.front().total, 0u);
  EXPECT_EQ(list.back().name, "Pasta pessoal");
  EXPECT_EQ(disk::to_json(list.front()).dump().substr(0, 33), R"({"path":"/","name":"Disco do sist)");
  EXPECT_FALSE(disk::volume_space("/no/such/folder").has_value());
  EXPECT_FALSE(disk::volume_space(std::string("/\0x", 3)).has_value());
}

}  // namespace
