// The duplicate search over a scanned tree, checked against groups the test builds itself
// from b3sum's digests, and its order and cut on many groups.
#include "disk/clean/duplicates.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <map>
#include <set>
#include <sstream>
#include <thread>

#include "disk/clean/clean_support.hpp"

namespace {

using clean_test::TempTree;
using Groups = std::set<std::set<std::string>>;
namespace fs = std::filesystem;

// What the rules say the groups are: files of at least `min_size` bytes (as find lists them)
// with equal size and b3sum digest, each file counted once however many paths reach it.
Groups oracle(const std::string& root, std::uint64_t min_size) {
  std::istringstream names(
      clean_test::run("find " + root + " -type f -size +" + std::to_string(min_size - 1) + "c"));
  std::map<std::pair<std::string, off_t>, std::set<std::string>> by_digest;
  std::set<std::pair<dev_t, ino_t>> seen;
  for (std::string path; std::getline(names, path);) {
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0 || !seen.insert({st.st_dev, st.st_ino}).second) continue;
    std::string digest = clean_test::run("b3sum --no-names '" + path + "'");
    by_digest[{digest, st.st_size}].insert(path);
  }
  Groups out;
  for (auto& [key, files] : by_digest)
    if (files.size() > 1) out.insert(files);
  return out;
}

Groups groups_of(const util::Json& answer) {
  Groups out;
  for (const auto& g : answer) {
    std::set<std::string> files;
    for (const auto& f : g["files"]) files.insert(f["path"].get<std::string>());
    out.insert(files);
  }
  return out;
}

TEST(DiskDuplicates, GroupsAgreeWithB3sum) {
  TempTree t;
  const std::string x = clean_test::random_bytes(1'200'000, 1);
  t.write("x1", x);
  t.write("a/x2", x);
  t.write("b/c/x3", x);
  ::link(t.at("x1").c_str(), t.at("a/x1_hard_link").c_str());  // one file, two paths
  std::string y = clean_test::random_bytes(1'100'000, 2);
  t.write("y1", y);
  y[1'099'999] ^= 1;  // differs only well after the first 64 KiB
  t.write("y2", y);
  const std::string z = clean_test::random_bytes(2'000'000, 3);
  t.write("z1", z);
  t.write("z2", z);
  const std::string w = clean_test::random_bytes(1'700'000, 4);
  t.write("w1", w);
  t.write("w2", w);
  const std::string u = clean_test::random_bytes(1'500'000, 5);
  t.write("u1", u);
  t.write("u2", u);
  t.write("u3", clean_test::random_bytes(1'500'000, 6));
  const std::string v = clean_test::random_bytes(1'800'000, 9);
  t.write("v1", v);
  t.write("v2", v);
  t.write("orig/b", clean_test::random_bytes(1'300'000, 7));
  t.mkdir("view");
  clean_test::Mount bind("bind:" + t.at("orig"), t.at("view"));  // the same file, another path
  t.write("small1", std::string(1000, 's'));
  t.write("small2", std::string(1000, 's'));

  clean_test::Surface s;
  ASSERT_TRUE(s.call("disk_scan", {{"root", t.root()}}).ok);
  t.write("z2", z + "!");                                 // grew after the scan
  t.write("w2", clean_test::random_bytes(1'700'000, 8));  // same size, other content
  t.write("v1", v + "!");                                 // both grew alike: still equal, but
  t.write("v2", v + "!");                                 // not of the size the scan measured

  auto a = s.call("disk_duplicates", {{"minSize", 1'000'000u}});
  ASSERT_TRUE(a.ok) << a.json;
  auto j = util::Json::parse(a.json);
  Groups expected = oracle(t.root(), 1'000'000);
  EXPECT_EQ(expected.erase({t.at("v1"), t.at("v2")}), 1u);
  EXPECT_EQ(groups_of(j), expected);
  ASSERT_EQ(j.size(), 2u);
  EXPECT_EQ(j[0]["size"], 1'200'000);
  // What the extra copies hold on the disk.
  auto extra = [&j](std::size_t g) {
    std::uint64_t sum = 0;
    for (std::size_t i = 1; i < j[g]["files"].size(); ++i)
      sum += clean_test::allocated(j[g]["files"][i]["path"]);
    return sum;
  };
  EXPECT_EQ(j[0]["wasted"], extra(0));
  EXPECT_EQ(j[0]["files"].size(), 3u);
  EXPECT_EQ(j[1]["wasted"], extra(1));
  EXPECT_EQ(groups_of(util::Json::array({j[1]})), (Groups{{t.at("u1"), t.at("u2")}}));

  // One "a comparar" per size group, done rising to the total, then "fim".
  auto events = s.progress("dups");
  ASSERT_GE(events.size(), 7u);
  std::uint64_t last = 0;
  for (std::size_t i = 0; i + 1 < events.size(); ++i) {
    EXPECT_EQ(events[i]["stage"], "a comparar");
    EXPECT_GT(events[i]["done"].get<std::uint64_t>(), last);
    last = events[i]["done"];
  }
  EXPECT_EQ(last, events[0]["total"].get<std::uint64_t>());
  EXPECT_EQ(events.back().dump(),
            R"({"job":"dups","account":null,"stage":"fim","done":1,"total":1,"detail":"","last":true})");

  // A smaller threshold than the index keeps changes nothing; a larger one narrows the search.
  EXPECT_EQ(util::Json::parse(s.call("disk_duplicates", {{"minSize", 5u}}).json), j);
  EXPECT_EQ(groups_of(util::Json::parse(s.call("disk_duplicates", {{"minSize", 1'400'000u}}).json)),
            (Groups{{t.at("u1"), t.at("u2")}}));
}

TEST(DiskDuplicates, NoScanYet) {
  clean_test::Surface s;
  EXPECT_EQ(s.call("disk_duplicates", {{"minSize", 1'000'000u}}).json,
            app_test::error_json("analise uma pasta primeiro"));
  EXPECT_TRUE(s.progress("dups").empty());
  for (const char* bad : {R"(-1)", R"(1.5)", R"(1e6)", R"("1000000")"})
    EXPECT_FALSE(s.call("disk_duplicates", {{"minSize", util::Json::parse(bad)}}).ok) << bad;
}

// Paths the scan may hand over for one file: deleting the "extra copy" would delete the data.
TEST(Duplicates, OneFileByTwoPathsIsNoGroup) {
  TempTree t;
  const std::string data = clean_test::random_bytes(1'000'000, 11);
  const std::string f = t.write("orig/f", data);
  ::link(f.c_str(), t.at("hard_link").c_str());
  t.mkdir("view");
  clean_test::Mount bind("bind:" + t.at("orig"), t.at("view"));
  const std::string copy = t.write("real_copy", data);
  std::vector<disk::DupCandidate> candidates;
  for (const std::string& p : {f, t.at("hard_link"), t.at("view/f")})
    candidates.push_back({{1'000'000, p, 0, false}, p});
  std::atomic<bool> cancel{false};
  EXPECT_TRUE(disk::duplicates(candidates, cancel, nullptr).empty());
  candidates.push_back({{1'000'000, copy, 0, false}, copy});
  auto groups = disk::duplicates(candidates, cancel, nullptr);
  ASSERT_EQ(groups.size(), 1u);
  ASSERT_EQ(groups[0].files.size(), 2u);
  EXPECT_EQ(groups[0].files[0].path, f);
  EXPECT_EQ(groups[0].files[1].path, copy);
}

// 600 pairs of sparse files, one size per pair: 500 of them, the largest first where they waste alike.
TEST(Duplicates, KeepsTheFiveHundredLargest) {
  TempTree t;
  std::vector<disk::DupCandidate> candidates;
  for (std::uint64_t i = 0; i < 600; ++i) {
    for (const char* side : {"a", "b"}) {
      std::string path = t.at(std::string(side) + std::to_string(i));
      int fd = ::open(path.c_str(), O_WRONLY | O_CREAT, 0644);
      ASSERT_EQ(::pwrite(fd, &i, sizeof i, 0), static_cast<ssize_t>(sizeof i));
      ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(1'000'000 + i)), 0);
      ::close(fd);
      candidates.push_back({{1'000'000 + i, path, 0, false}, path});
    }
  }
  std::atomic<bool> cancel{false};
  std::size_t events = 0;
  auto groups = disk::duplicates(candidates, cancel,
                                 [&](std::uint64_t, std::uint64_t, const std::string&) { ++events; });
  EXPECT_EQ(events, 600u);
  ASSERT_EQ(groups.size(), 500u);
  for (std::size_t k = 0; k < groups.size(); ++k) {
    EXPECT_EQ(groups[k].size, 1'000'599 - k);
    EXPECT_EQ(groups[k].wasted, clean_test::allocated(groups[k].files[1].path));
  }

  cancel = true;  // seen before the first size group: nothing is taken up
  EXPECT_TRUE(disk::duplicates(candidates, cancel, nullptr).empty());
}

// A file swapped for a FIFO after the scan: opening it must not wait for a writer that never
// comes. The search ends and leaves it out.
TEST(DiskDuplicates, AFifoInAFilesPlaceIsLeftOut) {
  TempTree t;
  const std::string data = clean_test::random_bytes(1'100'000, 31);
  for (const char* name : {"a", "b", "c"}) t.write(name, data);
  clean_test::Surface s;
  ASSERT_TRUE(s.call("disk_scan", {{"root", t.root()}}).ok);
  fs::remove(t.at("c"));
  ASSERT_EQ(::mkfifo(t.at("c").c_str(), 0644), 0);
  auto search = std::async(std::launch::async, [&] {
    return s.call("disk_duplicates", {{"minSize", 1'000'000u}});
  });
  ASSERT_EQ(search.wait_for(std::chrono::seconds(20)), std::future_status::ready)
      << "the search hangs on the FIFO";
  EXPECT_EQ(groups_of(util::Json::parse(search.get().json)), (Groups{{t.at("a"), t.at("b")}}));
  EXPECT_FALSE(disk::hash_file(t.at("c"), true));                  // and directly: no wait, no digest
  EXPECT_FALSE(disk::hash_file(t.link("to_a", t.at("a")), true));  // a link is not followed
}

// Two large identical files (sparse: no disk space): a cancel during the whole-file hash ends
// the search at once, with nothing from the group it cut short.
TEST(Duplicates, CancelInsideAFilesHash) {
  TempTree t;
  constexpr off_t kHuge = 64'000'000'000;
  std::vector<disk::DupCandidate> candidates;
  for (const char* name : {"big1", "big2"}) {
    const std::string path = t.at(name);
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT, 0644);
    ASSERT_EQ(::ftruncate(fd, kHuge), 0);
    ::close(fd);
    candidates.push_back({{static_cast<std::uint64_t>(kHuge), path, 0, false}, path});
  }
  std::atomic<bool> cancel{false};
  auto search =
      std::async(std::launch::async, [&] { return disk::duplicates(candidates, cancel, nullptr, 1); });
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  ASSERT_EQ(search.wait_for(std::chrono::seconds(0)), std::future_status::timeout)
      << "hashed too fast to cancel";
  const auto asked = std::chrono::steady_clock::now();
  cancel = true;
  ASSERT_EQ(search.wait_for(std::chrono::seconds(1)), std::future_status::ready);
  EXPECT_LT(std::chrono::steady_clock::now() - asked, std::chrono::seconds(1));
  EXPECT_TRUE(search.get().empty());
}

}  // namespace
