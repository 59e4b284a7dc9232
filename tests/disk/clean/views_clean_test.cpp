// One place reached several ways (directly, through a kernel bind, through a bind of the home,
// through a FUSE view) is judged as that place by both cleans and by the helper fed directly: a
// kept copy in its Trash is no copy that stays, and a protected folder stays protected. A view
// whose folder cannot be told may show either: both are refused through it.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <optional>

#include "disk/clean/admin_delete.hpp"
#include "disk/clean/clean_support.hpp"
#include "disk/clean/duplicates.hpp"
#include "disk/clean/helper_protocol.hpp"
#include "disk/clean/protection.hpp"

namespace {

using clean_test::read;
using clean_test::TempTree;
namespace fs = std::filesystem;

std::string in_trash_line(const std::string& copy, const std::string& kept, bool unknown_view) {
  if (unknown_view)
    return copy + ": a cópia que fica (" + kept +
           ") é vista através de uma pasta que não se sabe qual (pode ser um Lixo); nada do grupo foi "
           "apagado";
  return copy + ": a cópia que fica (" + kept + ") está no Lixo, que se esvazia; nada do grupo foi apagado";
}

// What the helper answers of `path` alone when handed it as the program would have checked it
// (its folder's identity and its own), none of the program's checks made.
std::optional<disk::TargetReport> helper_alone(const std::string& path) {
  struct stat parent, target;
  if (::stat(fs::path(path).parent_path().c_str(), &parent) != 0 || ::lstat(path.c_str(), &target) != 0) {
    ADD_FAILURE() << path << ": cannot be read";
    return std::nullopt;
  }
  disk::AdminRequest request;
  request.targets.push_back({{path, disk::id_of(parent), disk::id_of(target)}, std::nullopt});
  auto run = disk::run_helper({"/usr/bin/env", MOLVARA_TEST_HELPER}, request);
  if (!run || run->reports.size() != 1) {
    ADD_FAILURE() << (run ? run->error_output : run.error().text());
    return std::nullopt;
  }
  return run->reports[0];
}

// A folder of the system's own (a protected place) for the test alone, gone at the end.
struct SystemFolder {
  SystemFolder() {
    std::string tmpl = "/var/lib/molvara-views.XXXXXX";
    if (::mkdtemp(tmpl.data())) path = tmpl;
  }
  ~SystemFolder() {
    std::error_code ec;
    if (!path.empty()) fs::remove_all(path, ec);
    if (!path.empty()) fs::remove_all(path + ".work", ec);  // an overlay's work folder beside it
  }
  std::string path;
};

// Where the kept copy (in the place's Trash), its extra copy and a protected entry are seen.
struct Reached {
  std::string kept, copy, guarded;
  std::string reason;         // the protection reason of `guarded`
  bool unknown_view = false;  // reached through a view whose folder the mount table does not name
};

struct Way {
  const char* name;
  // Mounts what it needs (kept in `mounts`); `vol` is the volume, `sys` the system folder.
  std::function<Reached(const TempTree&, const std::string& vol, const std::string& sys,
                        std::vector<std::unique_ptr<clean_test::Mount>>&,
                        std::vector<std::unique_ptr<clean_test::FuseView>>&)>
      reach;
};

TEST(ViewsClean, EveryWayToAPlaceIsJudgedAsThatPlace) {
  const std::string data = clean_test::random_bytes(1'100'000, 51);
  const std::string trash = ".Trash-" + std::to_string(::getuid());
  const std::string home = clean_test::test_home();
  const std::string in_vol_trash = trash + "/files/x.bin", in_home_trash = ".local/share/Trash/files/x.bin";
  const Way ways[] = {
      {"directly",
       [&](const TempTree&, const std::string& vol, const std::string& sys, auto&, auto&) {
         return Reached{vol + "/" + in_vol_trash, vol + "/docs/x.bin", sys + "/canary",
                        "ficheiros do sistema"};
       }},
      {"a kernel bind",
       [&](const TempTree& t, const std::string& vol, const std::string& sys, auto& mounts, auto&) {
         mounts.push_back(std::make_unique<clean_test::Mount>("bind:" + vol, t.at("bind")));
         mounts.push_back(std::make_unique<clean_test::Mount>("bind:" + sys, t.at("sysbind")));
         return Reached{t.at("bind/" + in_vol_trash), t.at("bind/docs/x.bin"), t.at("sysbind/canary"),
                        "ficheiros do sistema"};
       }},
      {"a bind of the home (and of the folder that holds it)",
       [&](const TempTree& t, const std::string&, const std::string&, auto& mounts, auto&) {
         mounts.push_back(std::make_unique<clean_test::Mount>("bind:" + home, t.at("homebind")));
         const fs::path h(home);
         mounts.push_back(
             std::make_unique<clean_test::Mount>("bind:" + h.parent_path().string(), t.at("homes")));
         return Reached{t.at("homebind/" + in_home_trash), t.at("homebind/docs/x.bin"),
                        t.at("homes/" + h.filename().string()), "a sua pasta pessoal"};
       }},
      {"a FUSE view",
       [&](const TempTree& t, const std::string& vol, const std::string& sys, auto&, auto& views) {
         views.push_back(std::make_unique<clean_test::FuseView>(vol, t.at("view")));
         views.push_back(std::make_unique<clean_test::FuseView>(sys, t.at("sysview")));
         return Reached{t.at("view/" + in_vol_trash), t.at("view/docs/x.bin"), t.at("sysview/canary"),
                        "ficheiros do sistema"};
       }},
      // bindfs names its folder in the mount table unless the folder's path holds a space.
      {"a FUSE view of a folder whose path holds a space",
       [&](const TempTree& t, const std::string& vol, const std::string& sys, auto& mounts, auto& views) {
         mounts.push_back(std::make_unique<clean_test::Mount>("bind:" + vol, t.at("the vol")));
         mounts.push_back(std::make_unique<clean_test::Mount>("bind:" + sys, t.at("the sys")));
         views.push_back(std::make_unique<clean_test::FuseView>(t.at("the vol"), t.at("view")));
         views.push_back(std::make_unique<clean_test::FuseView>(t.at("the sys"), t.at("sysview")));
         // What is deleted through such a view is refused itself: the copy is named directly.
         return Reached{t.at("view/" + in_vol_trash), vol + "/docs/x.bin", t.at("sysview/canary"),
                        disk::kUnknownView, true};
       }},
      // The views below show the home (its Trash held by the lower folder, or a branch) and the
      // system folder; the copy is named directly (through an overlay it is only in the lower one).
      {"an overlay whose lower folder holds the home Trash",
       [&](const TempTree& t, const std::string&, const std::string& sys, auto& mounts, auto&) {
         for (const char* d : {"up", "work", "sysup", "syswork"}) t.mkdir(d);
         mounts.push_back(std::make_unique<clean_test::Mount>(
             clean_test::overlay(home, t.at("up"), t.at("work")), t.at("merged")));
         mounts.push_back(std::make_unique<clean_test::Mount>(
             clean_test::overlay(sys, t.at("sysup"), t.at("syswork")), t.at("sysmerged")));
         return Reached{t.at("merged/" + in_home_trash), home + "/docs/x.bin", t.at("sysmerged/canary"),
                        "ficheiros do sistema"};
       }},
      // A live system's home: the Trash's folders are in both layers once something went to it
      // through the overlay, the kept copy in the lower one alone.
      {"an overlay mounted on the home",
       [&](const TempTree& t, const std::string& vol, const std::string& sys, auto& mounts, auto&) {
         for (const char* d : {"up", "work", "sysup", "syswork"}) t.mkdir(d);
         mounts.push_back(
             std::make_unique<clean_test::Mount>(clean_test::overlay(home, t.at("up"), t.at("work")), home));
         std::ofstream(home + "/.local/share/Trash/files/other") << "other";
         mounts.push_back(std::make_unique<clean_test::Mount>(
             clean_test::overlay(sys, t.at("sysup"), t.at("syswork")), t.at("sysmerged")));
         return Reached{home + "/" + in_home_trash, vol + "/docs/x.bin", t.at("sysmerged/canary"),
                        "ficheiros do sistema"};
       }},
      // A layer is named in the mount table as it was given: through a link, the folder it leads to.
      {"an overlay whose layers are named through links",
       [&](const TempTree& t, const std::string&, const std::string& sys, auto& mounts, auto&) {
         for (const char* d : {"up", "work", "syslow"}) t.mkdir(d);
         fs::create_directories(sys + ".work");
         mounts.push_back(std::make_unique<clean_test::Mount>(
             clean_test::overlay(t.link("homelink", home), t.at("up"), t.at("work")), t.at("merged")));
         mounts.push_back(std::make_unique<clean_test::Mount>(
             clean_test::overlay(t.at("syslow"), t.link("syslink", sys), sys + ".work"), t.at("sysmerged")));
         return Reached{t.at("merged/" + in_home_trash), home + "/docs/x.bin", t.at("sysmerged/canary"),
                        "ficheiros do sistema"};
       }},
      // A relative lower folder was read from where it was mounted, which the mount table does not
      // say: what the upper folder does not hold cannot be told.
      {"an overlay whose lower folder is named relative to where it was mounted from",
       [&](const TempTree& t, const std::string&, const std::string& sys, auto& mounts, auto&) {
         for (const char* d : {"up", "work", "sysup", "syswork"}) t.mkdir(d);
         mounts.push_back(std::make_unique<clean_test::Mount>(
             clean_test::overlay(fs::relative(home).string(), t.at("up"), t.at("work")), t.at("merged")));
         mounts.push_back(std::make_unique<clean_test::Mount>(
             clean_test::overlay(fs::relative(sys).string(), t.at("sysup"), t.at("syswork")),
             t.at("sysmerged")));
         return Reached{t.at("merged/" + in_home_trash), home + "/docs/x.bin", t.at("sysmerged/canary"),
                        disk::kUnknownView, true};
       }},
      // A folder renamed through an overlay is read from its old path in the lower folder: the
      // name the view shows holds another file there.
      {"an overlay whose folder is read from another path of its lower folder",
       [&](const TempTree& t, const std::string& vol, const std::string& sys, auto& mounts, auto&) {
         for (const char* d : {"up", "work", "sysup", "syswork"}) t.mkdir(d);
         t.write("vol/moved/x.bin", "another file");
         mounts.push_back(std::make_unique<clean_test::Mount>(
             clean_test::overlay(vol, t.at("up"), t.at("work")) + ",redirect_dir=on", t.at("merged")));
         mounts.push_back(std::make_unique<clean_test::Mount>(
             clean_test::overlay(sys, t.at("sysup"), t.at("syswork")), t.at("sysmerged")));
         fs::remove_all(t.at("merged/moved"));
         fs::rename(t.at("merged/" + trash + "/files"), t.at("merged/moved"));
         return Reached{t.at("merged/moved/x.bin"), vol + "/docs/x.bin", t.at("sysmerged/canary"),
                        "ficheiros do sistema", true};
       }},
      {"an overlay of several lower folders, the home Trash in the last",
       [&](const TempTree& t, const std::string&, const std::string& sys, auto& mounts, auto&) {
         for (const char* d : {"up", "work", "sysup", "syswork"}) t.mkdir(d);
         t.write("l1/.local/share/Trash/files/other", "other");
         t.write("sysl1/other", "other");
         mounts.push_back(std::make_unique<clean_test::Mount>(
             clean_test::overlay(t.at("l1") + ":" + home, t.at("up"), t.at("work")), t.at("merged")));
         mounts.push_back(std::make_unique<clean_test::Mount>(
             clean_test::overlay(t.at("sysl1") + ":" + sys, t.at("sysup"), t.at("syswork")),
             t.at("sysmerged")));
         return Reached{t.at("merged/" + in_home_trash), home + "/docs/x.bin", t.at("sysmerged/canary"),
                        "ficheiros do sistema"};
       }},
      {"a FUSE view of an overlay whose lower folder holds the home Trash",
       [&](const TempTree& t, const std::string&, const std::string& sys, auto& mounts, auto& views) {
         for (const char* d : {"up", "work", "sysup", "syswork"}) t.mkdir(d);
         mounts.push_back(std::make_unique<clean_test::Mount>(
             clean_test::overlay(home, t.at("up"), t.at("work")), t.at("merged")));
         mounts.push_back(std::make_unique<clean_test::Mount>(
             clean_test::overlay(sys, t.at("sysup"), t.at("syswork")), t.at("sysmerged")));
         views.push_back(std::make_unique<clean_test::FuseView>(t.at("merged"), t.at("view")));
         views.push_back(std::make_unique<clean_test::FuseView>(t.at("sysmerged"), t.at("sysview")));
         return Reached{t.at("view/" + in_home_trash), home + "/docs/x.bin", t.at("sysview/canary"),
                        "ficheiros do sistema"};
       }},
      {"mergerfs, whose branches it tells",
       [&](const TempTree& t, const std::string&, const std::string& sys, auto&, auto& views) {
         views.push_back(
             std::make_unique<clean_test::FuseView>(home, t.at("pool"), clean_test::FuseKind::Mergerfs));
         views.push_back(
             std::make_unique<clean_test::FuseView>(sys, t.at("syspool"), clean_test::FuseKind::Mergerfs));
         return Reached{t.at("pool/" + in_home_trash), home + "/docs/x.bin", t.at("syspool/canary"),
                        "ficheiros do sistema"};
       }},
  };
  // Unions that name no folder in the mount table, or one they do not show (any FUSE program takes
  // the name its mounter gives): what they show cannot be told.
  const std::pair<const char*, clean_test::FuseKind> untold[] = {
      {"unionfs-fuse", clean_test::FuseKind::UnionfsFuse},
      {"fuse-overlayfs", clean_test::FuseKind::FuseOverlayfs},
      {"unionfs-fuse named after another folder", clean_test::FuseKind::UnionfsFuseNamedElsewhere}};
  std::vector<Way> all(std::begin(ways), std::end(ways));
  for (const auto& [name, kind] : untold)
    all.push_back(
        {name, [&, kind](const TempTree& t, const std::string&, const std::string& sys, auto&, auto& views) {
           views.push_back(std::make_unique<clean_test::FuseView>(home, t.at("union"), kind));
           views.push_back(std::make_unique<clean_test::FuseView>(sys, t.at("sysunion"), kind));
           return Reached{t.at("union/" + in_home_trash), home + "/docs/x.bin", t.at("sysunion/canary"),
                          disk::kUnknownView, true};
         }});
  for (const Way& way : all) {
    SCOPED_TRACE(way.name);
    TempTree t;
    SystemFolder sys;
    ASSERT_FALSE(sys.path.empty());
    const std::string canary = sys.path + "/canary";
    std::ofstream(canary) << "canary";
    clean_test::Mount vol("ext4", t.at("vol"));
    ASSERT_TRUE(vol.ok());
    const std::vector<std::string> files = {t.at("vol/docs/x.bin"), t.at("vol/" + in_vol_trash),
                                            home + "/docs/x.bin", home + "/" + in_home_trash};
    for (const std::string& f : files) {
      fs::create_directories(fs::path(f).parent_path());
      std::ofstream(f, std::ios::binary) << data;
    }
    std::vector<std::unique_ptr<clean_test::Mount>> mounts;
    std::vector<std::unique_ptr<clean_test::FuseView>> views;
    const Reached r = way.reach(t, t.at("vol"), sys.path, mounts, views);
    for (const auto& m : mounts) ASSERT_TRUE(m->ok());
    for (const auto& v : views) ASSERT_TRUE(v->ok());
    clean_test::Elevate e(t, clean_test::kAccept);
    clean_test::Surface s;
    std::vector<disk::DupGroup> groups = clean_test::search({r.kept, r.copy});
    ASSERT_EQ(groups.size(), 1u);
    s.state.dups->replace(std::make_shared<const std::vector<disk::DupGroup>>(std::move(groups)));

    const std::string guarded_line = r.guarded + ": protegido (" + r.reason + ")";
    for (const char* command : {"disk_trash", "disk_admin_delete"}) {
      SCOPED_TRACE(command);
      auto a = s.call(command, {{"paths", {r.copy}}, {"keep", {r.kept}}, {"confirmed", true}});
      ASSERT_TRUE(a.ok) << a.json;
      EXPECT_EQ(util::Json::parse(a.json)["errors"],
                util::Json({in_trash_line(r.copy, r.kept, r.unknown_view)}));
      EXPECT_EQ(util::Json::parse(a.json)["done"], 0);
      auto b = s.call(command, {{"paths", {r.guarded}}, {"confirmed", true}});
      ASSERT_TRUE(b.ok) << b.json;
      EXPECT_EQ(util::Json::parse(b.json)["errors"], util::Json({guarded_line}));
      EXPECT_EQ(util::Json::parse(b.json)["done"], 0);
    }

    // The helper, handed what the program would have checked, refuses both itself.
    auto kept = disk::hash_file(r.kept, false);
    auto copy = disk::check_target(r.copy, disk::user_home());
    ASSERT_TRUE(kept && copy);
    disk::AdminRequest request;
    request.kept.push_back({r.kept, data.size(), kept->id, kept->digest});
    request.targets.push_back({*copy, 0, data.size(), kept->digest, true});
    struct stat parent, target;
    ASSERT_EQ(::stat(fs::path(r.guarded).parent_path().c_str(), &parent), 0);
    ASSERT_EQ(::lstat(r.guarded.c_str(), &target), 0);
    request.targets.push_back({{r.guarded, disk::id_of(parent), disk::id_of(target)}, std::nullopt});
    auto run = disk::run_helper({"/usr/bin/env", MOLVARA_TEST_HELPER}, request);
    ASSERT_TRUE(run) << run.error().text();
    ASSERT_EQ(run->reports.size(), 2u) << run->error_output;
    for (const disk::TargetReport& rep : run->reports) {
      EXPECT_EQ(rep.outcome, disk::Outcome::Refused) << rep.index;
      EXPECT_EQ(rep.tail, rep.index == 0 ? in_trash_line("", r.kept, r.unknown_view)
                                         : ": protegido (" + r.reason + ")");
    }

    for (const std::string& f : files)
      EXPECT_TRUE(read(f) == data) << f << ": the copies are there, byte for byte";
    EXPECT_EQ(read(canary), "canary");
    views.clear();
    mounts.clear();
    for (const std::string& f : {files[2], files[3]}) fs::remove(f);
  }
}

// A Trash reached through a view whose folders cannot be told (a union mounted on the home) may
// be the one a kept copy named by another path lies in: emptying it through the view takes it
// from there. Both cleans and the helper fed directly keep the group.
TEST(ViewsClean, AKeptCopyAnUntoldViewOfATrashMayHoldStaysWithItsGroup) {
  const std::string data = clean_test::random_bytes(1'100'000, 57);
  TempTree t;
  const std::string kept = t.write("realhome/.local/share/Trash/files/x.bin", data);
  const std::string copy = t.write("docs/x.bin", data);
  clean_test::FuseView home(t.at("realhome"), clean_test::test_home(), clean_test::FuseKind::UnionfsFuse);
  ASSERT_TRUE(home.ok());
  clean_test::Elevate e(t, clean_test::kAccept);
  clean_test::Surface s;
  ASSERT_EQ(clean_test::search_into(s, {kept, copy}), 1u);
  const std::string tail = ": a cópia que fica (" + kept +
                           ") pode estar num Lixo visto através de uma pasta que não se sabe qual; nada do "
                           "grupo foi apagado";
  for (const char* command : {"disk_trash", "disk_admin_delete"}) {
    SCOPED_TRACE(command);
    auto a = s.call(command, {{"paths", {copy}}, {"keep", {kept}}, {"confirmed", true}});
    ASSERT_TRUE(a.ok) << a.json;
    EXPECT_EQ(util::Json::parse(a.json)["errors"], util::Json({copy + tail}));
    EXPECT_EQ(util::Json::parse(a.json)["done"], 0);
  }
  auto proof = disk::hash_file(kept, false);
  auto target = disk::check_target(copy, disk::user_home());
  ASSERT_TRUE(proof && target);
  disk::AdminRequest request;
  request.kept.push_back({kept, data.size(), proof->id, proof->digest});
  request.targets.push_back({*target, 0, data.size(), proof->digest, true});
  auto run = disk::run_helper({"/usr/bin/env", MOLVARA_TEST_HELPER}, request);
  ASSERT_TRUE(run) << run.error().text();
  ASSERT_EQ(run->reports.size(), 1u) << run->error_output;
  EXPECT_EQ(run->reports[0].outcome, disk::Outcome::Refused);
  EXPECT_EQ(run->reports[0].tail, tail);
  EXPECT_TRUE(read(kept) == data);
  EXPECT_TRUE(read(copy) == data);
}

// What is deleted through an overlay's merged folder goes from its upper folder: a protected
// upper folder stays protected, through both cleans.
TEST(ViewsClean, AnOverlayIsJudgedAsItsUpperFolder) {
  TempTree t;
  SystemFolder sys;
  ASSERT_FALSE(sys.path.empty());
  for (const char* f : {"/upper", "/work"}) fs::create_directories(sys.path + f);
  const std::string canary = sys.path + "/upper/canary";
  std::ofstream(canary) << "canary";
  t.mkdir("lower");
  clean_test::Mount merged(clean_test::overlay(t.at("lower"), sys.path + "/upper", sys.path + "/work"),
                           t.at("merged"));
  ASSERT_TRUE(merged.ok());
  clean_test::Elevate e(t, clean_test::kAccept);
  clean_test::Surface s;
  const std::string guarded = t.at("merged/canary");
  for (const char* command : {"disk_trash", "disk_admin_delete"}) {
    SCOPED_TRACE(command);
    auto a = s.call(command, {{"paths", {guarded}}, {"confirmed", true}});
    ASSERT_TRUE(a.ok) << a.json;
    EXPECT_EQ(util::Json::parse(a.json)["errors"],
              util::Json({guarded + ": protegido (ficheiros do sistema)"}));
    EXPECT_EQ(util::Json::parse(a.json)["done"], 0);
  }
  EXPECT_EQ(read(canary), "canary");
}

// An overlay deletes from its upper folder alone: what it shows only from its lower folder would
// be hidden, not freed, so it is refused (by both cleans and by the helper fed directly), and
// what the upper folder holds goes and is counted. A folder in both goes whole, and only what its
// upper folder held counts as freed.
TEST(ViewsClean, WhatAnOverlayShowsOnlyFromItsLowerFolderIsNotDeleted) {
  TempTree t;
  const std::string data = clean_test::random_bytes(1'000'000, 55);
  t.write("lower/old.bin", data);
  t.write("lower/mixed/old.bin", data);
  t.mkdir("upper");
  t.mkdir("work");
  clean_test::Mount merged(clean_test::overlay(t.at("lower"), t.at("upper"), t.at("work")), t.at("merged"));
  ASSERT_TRUE(merged.ok());
  const std::string old = t.at("merged/old.bin");
  const std::string refused = old + ": protegido (" + disk::kLowerLayerOnly + ")";
  clean_test::Elevate e(t, clean_test::kAccept);
  clean_test::Surface s;
  for (const char* command : {"disk_trash", "disk_admin_delete"}) {
    SCOPED_TRACE(command);
    auto a = s.call(command, {{"paths", {old}}, {"confirmed", true}});
    ASSERT_TRUE(a.ok) << a.json;
    EXPECT_EQ(util::Json::parse(a.json)["errors"], util::Json({refused}));
    EXPECT_EQ(util::Json::parse(a.json)["done"], 0);
  }
  // (The system's Trash takes nothing on an overlay; deleting does.)
  const std::string written = t.write("merged/new.bin", data.substr(0, 4000));
  t.write("merged/mixed/new.bin", data.substr(0, 3000));
  const std::uint64_t blocks =
      clean_test::allocated(t.at("upper/new.bin")) + clean_test::allocated(t.at("upper/mixed/new.bin"));
  auto a = s.call("disk_admin_delete", {{"paths", {written, t.at("merged/mixed")}}, {"confirmed", true}});
  ASSERT_TRUE(a.ok) << a.json;
  EXPECT_EQ(util::Json::parse(a.json)["errors"], util::Json::array());
  EXPECT_EQ(util::Json::parse(a.json)["done"], 2);
  EXPECT_EQ(util::Json::parse(a.json)["freed"], blocks);
  for (const char* gone : {"merged/new.bin", "merged/mixed", "upper/new.bin", "upper/mixed/new.bin"})
    EXPECT_FALSE(clean_test::exists_here(t.at(gone))) << gone;
  EXPECT_TRUE(read(t.at("lower/mixed/old.bin")) == data);

  const auto report = helper_alone(old);
  ASSERT_TRUE(report);
  EXPECT_EQ(report->outcome, disk::Outcome::Refused);
  EXPECT_EQ(report->tail, std::string(": protegido (") + disk::kLowerLayerOnly + ")");
  EXPECT_TRUE(read(old) == data);
  EXPECT_TRUE(read(t.at("lower/old.bin")) == data);
}

// Protection keeps a place from being deleted, not from being kept: a copy in a system folder is
// a copy that stays, for both cleans.
TEST(ViewsClean, AKeptCopyInAProtectedFolderStays) {
  const std::string data = clean_test::random_bytes(1'050'000, 53);
  SystemFolder sys;
  ASSERT_FALSE(sys.path.empty());
  const std::string kept = sys.path + "/x.bin";
  std::ofstream(kept, std::ios::binary) << data;
  for (const char* command : {"disk_trash", "disk_admin_delete"}) {
    SCOPED_TRACE(command);
    TempTree t;
    const std::string copy = t.write("x.bin", data);
    clean_test::Elevate e(t, clean_test::kAccept);
    clean_test::Surface s;
    ASSERT_EQ(clean_test::search_into(s, {kept, copy}), 1u);
    auto a = s.call(command, {{"paths", {copy}}, {"keep", {kept}}, {"confirmed", true}});
    ASSERT_TRUE(a.ok) << a.json;
    EXPECT_EQ(util::Json::parse(a.json)["errors"], util::Json::array());
    EXPECT_EQ(util::Json::parse(a.json)["done"], 1);
    EXPECT_FALSE(clean_test::exists_here(copy));
    EXPECT_TRUE(read(kept) == data);
  }
}

// A folder that holds the source of a mount holds what that mount shows: deleting it would take a
// protected folder bound from inside it (/var or /home bound from a data disk), though no path of
// it lies above that folder. A union that names no folder may show a protected one from any:
// no folder is deleted while it does.
TEST(ViewsClean, AFolderHoldingTheSourceOfAProtectedMountStays) {
  struct Case {
    const char* name;
    std::function<std::string(const SystemFolder&)> point;  // where the folder is bound
    const char* reason;
    // Shown there by a FUSE view rather than bound: bindfs (which names its folder) or a union
    // that names none.
    std::optional<clean_test::FuseKind> view = std::nullopt;
  };
  const auto sys_point = [](const SystemFolder& sys) { return sys.path; };
  const auto home_point = [](const SystemFolder&) { return clean_test::test_home(); };
  const Case cases[] = {
      {"a system folder", sys_point, "ficheiros do sistema"},
      {"the home", home_point, "a sua pasta pessoal"},
      {"a system folder shown by bindfs", sys_point, "ficheiros do sistema", clean_test::FuseKind::Bindfs},
      {"the home shown by bindfs", home_point, "a sua pasta pessoal", clean_test::FuseKind::Bindfs},
      {"a system folder shown by a union", sys_point, "ficheiros do sistema",
       clean_test::FuseKind::UnionfsFuse},
      {"the home shown by a union", home_point, "a sua pasta pessoal", clean_test::FuseKind::UnionfsFuse},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempTree t;
    SystemFolder sys;
    ASSERT_FALSE(sys.path.empty());
    const std::string data = t.at("data"), point = c.point(sys);
    t.write("data/shown/canary", "canary");
    t.write("data/other", "other");
    std::optional<clean_test::Mount> bind;
    std::optional<clean_test::FuseView> view;
    if (c.view) {
      view.emplace(t.at("data/shown"), point, *c.view);
      ASSERT_TRUE(view->ok());
    } else {
      bind.emplace("bind:" + t.at("data/shown"), point);
      ASSERT_TRUE(bind->ok());
    }
    clean_test::Elevate e(t, clean_test::kAccept);
    clean_test::Surface s;
    // The helper, handed what the program would have checked, refuses it itself; so do both cleans.
    const auto report = helper_alone(data);
    ASSERT_TRUE(report);
    EXPECT_EQ(report->outcome, disk::Outcome::Refused);
    EXPECT_EQ(report->tail, std::string(": protegido (") + c.reason + ")");

    for (const char* command : {"disk_admin_delete", "disk_trash"}) {
      SCOPED_TRACE(command);
      auto a = s.call(command, {{"paths", {data}}, {"confirmed", true}});
      ASSERT_TRUE(a.ok) << a.json;
      EXPECT_EQ(util::Json::parse(a.json)["errors"], util::Json({data + ": protegido (" + c.reason + ")"}));
      EXPECT_EQ(util::Json::parse(a.json)["done"], 0);
    }

    EXPECT_EQ(read(point + "/canary"), "canary");
    EXPECT_EQ(read(t.at("data/other")), "other");
  }
}

}  // namespace
