// Copies that share their storage (reflinks: `cp --reflink=always`) free only what no other file
// holds: a clean of one says so, the disk agrees, and copies that share all of it are no wasted
// space. On a loop XFS volume made with reflinks, through the command surface, as root.
#include <gtest/gtest.h>
#include <unistd.h>

#include "disk/clean/clean_support.hpp"

namespace {

using clean_test::TempTree;

constexpr std::uint64_t kSize = 3'000'000;

using clean_test::free_on;

// a and its reflink a2, which hold one storage; b, a copy of its own.
struct Copies {
  TempTree t;
  clean_test::Mount xfs{"xfs", t.at("x")};
  std::string data = clean_test::random_bytes(kSize, 81);
  std::string a, a2, b;
  Copies() {
    if (!xfs.ok()) return;
    a = t.write("x/a", data);
    a2 = t.at("x/a2");
    b = t.write("x/b", data);
    EXPECT_EQ(clean_test::run("cp --reflink=always '" + a + "' '" + a2 + "' && echo ok"), "ok\n");
  }
};

TEST(SharedExtents, CopiesThatShareTheirStorageAreNoWastedSpace) {
  Copies c;
  ASSERT_TRUE(c.xfs.ok()) << "no XFS volume with reflinks";
  struct Case {
    const char* name;
    std::vector<std::string> files;
    bool wastes;  // what b holds; else no group
  };
  const Case cases[] = {
      {"a and its reflink", {c.a, c.a2}, false},
      {"a, its reflink and a copy of its own", {c.a, c.a2, c.b}, true},
      {"the copy of its own first", {c.b, c.a, c.a2}, true},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    const std::vector<disk::DupGroup> groups = clean_test::search(k.files);
    if (!k.wastes) {
      EXPECT_TRUE(groups.empty());
      continue;
    }
    ASSERT_EQ(groups.size(), 1u);
    EXPECT_EQ(groups[0].wasted, clean_test::allocated(c.b));
    EXPECT_EQ(groups[0].files.size(), k.files.size());
  }
}

TEST(SharedExtents, AReflinkedCopysCleanFreesWhatTheDiskFrees) {
  struct Case {
    const char* command;
    bool from_duplicates;  // the clean keeps a, from the duplicates list
  };
  const Case cases[] = {{"disk_trash", false}, {"disk_admin_delete", false}, {"disk_admin_delete", true}};
  for (const Case& k : cases) {
    SCOPED_TRACE(std::string(k.command) + (k.from_duplicates ? " from the duplicates" : ""));
    Copies c;
    ASSERT_TRUE(c.xfs.ok()) << "no XFS volume with reflinks";
    clean_test::Elevate e(c.t, clean_test::kAccept);
    clean_test::Surface s;
    util::Json request = {{"paths", {c.a2, c.b}}, {"confirmed", true}};
    if (k.from_duplicates) {
      ASSERT_EQ(clean_test::search_into(s, {c.a, c.a2, c.b}), 1u);
      request["keep"] = {c.a};
    }
    const std::uint64_t blocks_of_b = clean_test::allocated(c.b);
    // One path at a time: what each frees is seen apart.
    for (const std::string& path : {c.a2, c.b}) {
      request["paths"] = {path};
      const std::int64_t was = free_on(c.t.at("x"));
      auto r = s.call(k.command, request);
      ASSERT_TRUE(r.ok) << r.json;
      auto j = util::Json::parse(r.json);
      EXPECT_EQ(j["done"], 1) << r.json;
      const std::uint64_t said = j["freed"];
      EXPECT_EQ(said, path == c.b ? blocks_of_b : 0u) << path;
      // Moved to the Trash, nothing is freed yet: only a removal is measured on the disk.
      if (std::string(k.command) == "disk_admin_delete") {
        EXPECT_NEAR(static_cast<double>(free_on(c.t.at("x")) - was), static_cast<double>(said), 256 * 1024.0)
            << path;
      }
    }
    EXPECT_TRUE(clean_test::read(c.a) == c.data);
  }
}

// Holes hold nothing on the disk: a sparse file frees only what it has written, and its copy
// wastes only that. One 64 KiB stretch of data in a file of kSize bytes, twice.
TEST(SharedExtents, HolesAreNeitherFreedNorWasted) {
  constexpr std::uint64_t kData = 65'536;
  TempTree t;
  clean_test::Mount xfs{"xfs", t.at("x")};
  ASSERT_TRUE(xfs.ok()) << "no XFS volume with reflinks";
  const std::string data = clean_test::random_bytes(kData, 82);
  std::vector<std::string> files;
  for (const char* name : {"x/s1", "x/s2"}) {
    files.push_back(t.write(name, data));
    ASSERT_EQ(::truncate(files.back().c_str(), kSize), 0);
  }
  clean_test::Elevate e(t, clean_test::kAccept);
  clean_test::Surface s;
  ASSERT_EQ(clean_test::search_into(s, files), 1u);
  const std::vector<disk::DupGroup> groups = clean_test::search(files);
  ASSERT_EQ(groups.size(), 1u);
  EXPECT_EQ(groups[0].wasted, kData);
  const std::int64_t was = free_on(t.at("x"));
  auto r = s.call("disk_admin_delete", {{"paths", {files[1]}}, {"keep", {files[0]}}, {"confirmed", true}});
  ASSERT_TRUE(r.ok) << r.json;
  auto j = util::Json::parse(r.json);
  EXPECT_EQ(j["done"], 1) << r.json;
  const std::uint64_t said = j["freed"];
  EXPECT_EQ(said, kData);
  EXPECT_NEAR(static_cast<double>(free_on(t.at("x")) - was), static_cast<double>(said), 256 * 1024.0);
}

}  // namespace
