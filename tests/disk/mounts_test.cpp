// Mount tables as mountinfo writes them: which mount points a walk enters, which mounts are
// external volumes and which of those show what another volume already shows; and a real FUSE
// view of a volume under a mount root of the test's own.
#include "disk/mounts.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/mount.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "disk/places.hpp"
#include "disk/scan/scan_setup.hpp"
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
  // An overlay's layers (a ':' escaped in a name, data-only folders after "::"), a subvolume.
  disk::MountTable o = disk::parse_mountinfo(
      "60 28 0:60 / /m rw - overlay overlay rw,lowerdir=/a\\134:b:/c::/d,upperdir=/u\\054v,metacopy=on\n"
      "61 28 0:61 / /n rw - overlay overlay rw,lowerdir+=/e,lowerdir+=/f\n"
      "62 28 0:62 /@home /home rw - btrfs /dev/sda3 rw,subvolid=257,subvol=/@home\n");
  EXPECT_EQ(o.mounts[0].lower, (std::vector<std::string>{"/a:b", "/c"}));
  EXPECT_EQ(o.mounts[0].upper, "/u,v");
  EXPECT_TRUE(o.mounts[0].metacopy);
  EXPECT_EQ(o.mounts[1].lower, (std::vector<std::string>{"/e", "/f"}));
  EXPECT_EQ(o.mounts[2].subvol_id, 257u);
  EXPECT_EQ(o.mounts[2].subvol, "/@home");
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
  EXPECT_EQ(p.btrfs_starts, (std::vector<std::string>{"/", "/home", "/.snapshots"}));
  // The top level holds every subvolume, and is walked for what no other mount shows; a
  // subvolume nested in @ mounted on its own place, and a folder of it, as in its mountinfo.
  disk::MountPlan q = plan(
      "30 1 0:31 /@ / rw - btrfs /dev/sda3 rw,subvolid=256,subvol=/@\n"
      "31 30 0:31 / /mnt/top rw - btrfs /dev/sda3 rw,subvolid=5,subvol=/\n"
      "32 30 0:31 /@/srv /srv rw - btrfs /dev/sda3 rw,subvolid=260,subvol=/@/srv\n"
      "33 30 0:31 /@/srv/www /var/www rw - btrfs /dev/sda3 rw,subvolid=260,subvol=/@/srv\n"
      "34 30 0:31 /@home/ana /mnt/ana rw - btrfs /dev/sda3 rw,subvolid=257,subvol=/@home\n",
      {{"/", "/"}});
  EXPECT_EQ(q.entered, (std::unordered_set<std::string>{"/mnt/top", "/srv"}));
  EXPECT_TRUE(q.dropped.contains("/var/www"));
  EXPECT_TRUE(q.dropped.contains("/mnt/ana")) << "a folder of @home, which the top level's walk reaches";
}

// The whole computer: every local disk below "/" once; not shares, views, memory or snap images,
// nor what is mounted where external volumes go.
TEST(MountPlan, ComputerScanEntersEveryLocalDisk) {
  const disk::ComputerScope computer;
  disk::MountPlan p =
      disk::plan_mounts(disk::parse_mountinfo("28 1 8:2 / / rw - ext4 /dev/sda2 rw\n"
                                              "29 28 8:3 / /home rw - ext4 /dev/sda3 rw\n"
                                              "30 28 8:1 / /boot/efi rw - vfat /dev/sda1 rw\n"
                                              "31 28 0:40 / /srv/share rw - nfs4 nas:/x rw\n"
                                              "32 28 0:41 / /srv/view rw - fuse /home/ana rw\n"
                                              "33 28 8:3 /ana /srv/ana rw - ext4 /dev/sda3 rw\n"
                                              "34 28 0:25 / /run rw - tmpfs tmpfs rw\n"
                                              "35 28 8:17 / /media/ana/PEN rw - vfat /dev/sdb1 rw\n"
                                              "36 28 8:33 / /mnt/dados rw - ext4 /dev/sdc1 rw\n"
                                              "37 28 7:3 / /snap/core/1 ro - squashfs /dev/loop3 ro\n"
                                              "38 28 8:4 / /win rw - fuseblk /dev/sda4 rw,allow_other\n"),
                        {{"/", "/"}}, &computer);
  EXPECT_EQ(p.entered, (std::unordered_set<std::string>{"/home", "/boot/efi", "/win"}));
  for (const char* dropped :
       {"/srv/share", "/srv/view", "/srv/ana", "/run", "/media/ana/PEN", "/mnt/dados", "/snap/core/1"})
    EXPECT_TRUE(p.dropped.contains(dropped)) << dropped;
}

TEST(MountPlan, WalkPathsFollowTheRootAsGiven) {
  // A root reached through a link: mount points are met under the walked path.
  disk::MountPlan p = plan(kDesktop, {{"/link-to-srv", "/srv"}});
  EXPECT_TRUE(p.entered.contains("/link-to-srv/fotos"));
}

TEST(Volumes, ExternalOnesUnderTheUsualFolders) {
  disk::MountTable table = disk::parse_mountinfo(kDesktop);
  // The stick, the second disk and the system disk's folder at /mnt/ana; not the gvfs share.
  std::vector<std::pair<std::string, std::optional<std::string>>> got;
  for (auto& v : disk::external_volumes(table)) got.emplace_back(v.path, v.covered_by);
  EXPECT_EQ(got,
            (decltype(got){
                {"/run/media/ana/PEN USB", std::nullopt}, {"/mnt/dados", std::nullopt}, {"/mnt/ana", "/"}}));
  // A scan of the computer reads the folder once, through "/".
  EXPECT_EQ(disk::computer_roots(true, table),
            (std::vector<std::string>{"/", "/run/media/ana/PEN USB", "/mnt/dados"}));
  EXPECT_EQ(disk::computer_roots(false, table), std::vector<std::string>{"/"});
}

TEST(Volumes, OnePlaceShownTwiceIsOfferedAsCovered) {
  constexpr const char* kBase =
      "28 1 8:2 / / rw - ext4 /dev/sda2 rw\n"
      "22 28 0:21 / /proc rw - proc proc rw\n"
      "23 28 0:5 / /dev rw - devtmpfs udev rw\n"
      "24 28 0:25 / /run rw - tmpfs tmpfs rw\n";
  constexpr const char* kStick = "42 28 8:17 / /media/ana/PEN rw - vfat /dev/sdb1 rw\n";
  struct Case {
    const char* what;
    std::string lines;
    std::vector<std::pair<std::string, std::string>> expected;  // path, covered by ("" for none)
  };
  const std::vector<Case> cases = {
      {"a bind mount of a system folder",
       "41 28 8:2 /home/ana/Fotos /media/fotos rw - ext4 /dev/sda2 rw\n",
       {{"/media/fotos", "/"}}},
      {"a bind mount of a folder of the stick",
       std::string(kStick) + "43 28 8:17 /fotos /mnt/fotos rw - vfat /dev/sdb1 rw\n",
       {{"/media/ana/PEN", ""}, {"/mnt/fotos", "/media/ana/PEN"}}},
      {"the bind mount mounted before the whole stick",
       "43 28 8:17 /fotos /mnt/fotos rw - vfat /dev/sdb1 rw\n" + std::string(kStick),
       {{"/mnt/fotos", "/media/ana/PEN"}, {"/media/ana/PEN", ""}}},
      {"one disk mounted twice",
       "42 28 8:17 / /media/a rw - ext4 /dev/sdb1 rw\n43 28 8:17 / /media/b rw - ext4 /dev/sdb1 rw\n",
       {{"/media/a", ""}, {"/media/b", "/media/a"}}},
      {"a FUSE view of a system folder",
       "50 28 0:44 / /media/view rw - fuse /home/ana/real rw\n",
       {{"/media/view", "/"}}},
      {"a FUSE view of a folder of the stick",
       std::string(kStick) + "50 28 0:44 / /media/view rw - fuse /media/ana/PEN/sub rw\n",
       {{"/media/ana/PEN", ""}, {"/media/view", "/media/ana/PEN"}}},
      {"a FUSE view named with an escaped space",
       std::string(kStick) + "50 28 0:44 / /media/view rw - fuse.bindfs /media/ana/PEN/a\\040b rw\n",
       {{"/media/ana/PEN", ""}, {"/media/view", "/media/ana/PEN"}}},
      {"two FUSE views of one folder no scan reads",
       "50 28 0:44 / /media/v1 rw - fuse /run/x rw\n51 28 0:45 / /media/v2 rw - fuse /run/x/y rw\n",
       {{"/media/v1", ""}, {"/media/v2", "/media/v1"}}},
      {"a FUSE view of a folder of a disk of its own the computer reads",
       "30 28 8:3 / /home rw - ext4 /dev/sda3 rw\n50 28 0:44 / /media/view rw - fuse /home/ana/x rw\n",
       {{"/media/view", "/"}}},
      {"a disk read through FUSE is its own volume",
       "50 28 0:44 / /media/win rw - fuseblk /dev/sdc1 rw\n",
       {{"/media/win", ""}}},
      {"a share this computer exports to itself",
       "60 28 0:50 / /mnt/ana rw - nfs4 localhost:/home/ana rw\n"
       "61 28 0:51 / /mnt/v6 rw - nfs4 [::1]:/srv rw\n",
       {{"/mnt/ana", "/"}, {"/mnt/v6", "/"}}},
      {"a remote share and a folder of it",
       "60 28 0:50 / /mnt/nas rw - fuse.sshfs ana@nas:/dados rw\n"
       "61 28 0:51 / /mnt/fotos rw - fuse.sshfs nas:/dados/fotos rw\n"
       "62 28 0:52 / /mnt/outro rw - nfs nas2:/dados rw\n",
       {{"/mnt/nas", ""}, {"/mnt/fotos", "/mnt/nas"}, {"/mnt/outro", ""}}},
      {"one SMB share mounted twice",
       "60 28 0:50 / /media/a rw - cifs //nas/partilha rw\n61 28 0:51 / /media/b rw - cifs //nas/partilha "
       "rw\n",
       {{"/media/a", ""}, {"/media/b", "/media/a"}}},
      {"a folder of a covered volume is named after the one that is read",
       "42 28 8:17 / /media/a rw - ext4 /dev/sdb1 rw\n43 28 8:17 / /media/b rw - ext4 /dev/sdb1 rw\n"
       "50 28 0:44 / /media/view rw - fuse /media/b/x rw\n",
       {{"/media/a", ""}, {"/media/b", "/media/a"}, {"/media/view", "/media/a"}}},
  };
  for (const Case& c : cases) {
    disk::MountTable table = disk::parse_mountinfo(kBase + c.lines);
    std::vector<std::pair<std::string, std::string>> got;
    std::vector<std::string> roots = {"/"};
    for (const disk::ExternalVolume& v : disk::external_volumes(table)) {
      got.emplace_back(v.path, v.covered_by.value_or(""));
      if (!v.covered_by) roots.push_back(v.path);
    }
    EXPECT_EQ(got, c.expected) << c.what;
    EXPECT_EQ(disk::computer_roots(true, table), roots) << c.what;
  }
}

// One place and the paths that show it: kernel binds, FUSE views (of a view too, and one mounted
// over its own folder), a share this computer exports to itself, one disk mounted twice.
TEST(Places, EveryViewOfAPlaceIsThatPlace) {
  const disk::MountTable table = disk::parse_mountinfo(
      "28 1 8:2 / / rw - ext4 /dev/sda2 rw\n"
      "41 28 8:2 /var/lib/x /srv/x rw - ext4 /dev/sda2 rw\n"
      "50 28 0:44 / /srv/view rw - fuse /var/lib/x rw\n"
      "51 28 0:45 / /srv/view2 rw - fuse.bindfs /srv/view/sub rw\n"
      "52 28 0:46 / /var/lib/y rw - fuse /var/lib/y rw\n"
      "60 28 0:50 / /mnt/self rw - nfs4 localhost:/var/lib rw\n"
      "61 28 0:51 / /mnt/nas rw - nfs4 nas:/var/lib rw\n"
      "42 28 8:17 / /media/usb rw - ext4 /dev/sdb1 rw\n"
      "43 28 8:17 / /srv/usb rw - ext4 /dev/sdb1 rw\n"
      "46 28 8:2 /home/ana /srv/ana rw - ext4 /dev/sda2 rw\n");
  const std::vector<std::string> shown_f = {"/var/lib/x/sub/f", "/srv/x/sub/f", "/srv/view/sub/f",
                                            "/srv/view2/f", "/mnt/self/x/sub/f"};
  struct Case {
    std::string path;
    std::vector<std::string> paths;
  };
  const Case cases[] = {
      {"/var/lib/x/sub/f", shown_f},
      {"/srv/view/sub/f", shown_f},
      {"/srv/view2/f", shown_f},
      {"/mnt/self/x/sub/f", shown_f},
      {"/var/lib/y/f", {"/var/lib/y/f", "/mnt/self/y/f"}},
      {"/mnt/nas/x/f", {"/mnt/nas/x/f"}},
      {"/srv/usb/a", {"/media/usb/a", "/srv/usb/a"}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> got;
    for (const disk::Region& place : disk::places_of(table, c.path))
      for (std::string& p : disk::paths_to(table, place)) got.push_back(std::move(p));
    std::ranges::sort(got);
    std::vector<std::string> want = c.paths;
    std::ranges::sort(want);
    EXPECT_EQ(got, want) << c.path;
  }
  const disk::TrashOwner ana{1000, "/home/ana/.local/share/Trash"};
  for (const char* p : {"/srv/usb/.Trash-1000/files/a", "/media/usb/.Trash/1000/files/a",
                        "/srv/ana/.local/share/Trash/files/a", "/home/ana/.local/share/Trash/files/a"})
    EXPECT_TRUE(disk::in_trash(table, p, ana)) << p;
  for (const char* p : {"/srv/usb/docs/a", "/srv/usb/.Trash-1001/files/a", "/srv/ana/docs/a"})
    EXPECT_FALSE(disk::in_trash(table, p, ana)) << p;
}

// A FUSE view (bindfs) of a folder of a real volume, both under a mount root of the test's own.
TEST(Volumes, RealFuseViewOfAVolumeIsCovered) {
  namespace fs = std::filesystem;
  char tmpl[] = "/tmp/molvara-volumes.XXXXXX";
  ASSERT_NE(::mkdtemp(tmpl), nullptr);
  const std::string top = tmpl, media = top + "/media", disk_at = media + "/disco", view = media + "/vista";
  fs::create_directories(disk_at);
  fs::create_directories(view);
  const std::string image = top + "/fs.img";
  bool disk_ok = std::system(("truncate -s 16M " + image + " && mkfs.ext4 -q " + image +
                              " && mount -o loop " + image + " " + disk_at)
                                 .c_str()) == 0;
  fs::create_directories(disk_at + "/filmes");
  bool view_ok = disk_ok && std::system(("bindfs " + disk_at + "/filmes " + view).c_str()) == 0;
  EXPECT_TRUE(disk_ok && view_ok) << "a loop mount and bindfs need root and the bindfs package";
  if (view_ok) {
    std::vector<std::pair<std::string, std::optional<std::string>>> got;
    for (auto& v : disk::external_volumes(disk::read_mounts(), {"/", {media}}))
      got.emplace_back(v.path, v.covered_by);
    EXPECT_EQ(got, (decltype(got){{disk_at, std::nullopt}, {view, disk_at}}));
  }
  if (view_ok) ::umount2(view.c_str(), MNT_DETACH);
  if (disk_ok) ::umount2(disk_at.c_str(), MNT_DETACH);
  std::error_code ec;
  fs::remove_all(top, ec);
}

TEST(Volumes, SystemDiskAndHomeAreOffered) {
  auto list = disk::volumes(disk::read_mounts(), std::string("/tmp"));
  ASSERT_GE(list.size(), 2u);
  EXPECT_EQ(list.front().path, "/");
  EXPECT_EQ(list.front().name, "Disco do sistema");
  EXPECT_GT(list.front().total, 0u);
  EXPECT_EQ(list.back().name, "Pasta pessoal");
  EXPECT_EQ(disk::to_json(list.front()).dump().substr(0, 33), R"({"path":"/","name":"Disco do sist)");
  EXPECT_TRUE(disk::to_json(list.front())["coveredBy"].is_null());
  disk::Volume view{"/media/vista", "vista", 1, 1, "/media/disco"};
  EXPECT_EQ(disk::to_json(view).dump(),
            R"({"path":"/media/vista","name":"vista","total":1,"free":1,"coveredBy":"/media/disco"})");
  EXPECT_FALSE(disk::volume_space("/no/such/folder").has_value());
  EXPECT_FALSE(disk::volume_space(std::string("/\0x", 3)).has_value());
}

}  // namespace
