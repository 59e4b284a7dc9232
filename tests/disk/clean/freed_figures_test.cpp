// The duplicates' wasted figure and the clean's freed figure are what the disk gives back: on
// ext4, a sparse file and its sparse copy, files with space allocated ahead (unwritten, and past
// their end); on btrfs with compression, a compressible file and a plain copy. Each within 5 % +
// 256 KiB of what the volume shows free once the copy is gone. Loop volumes, as root.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <functional>
#include <random>

#include "disk/clean/clean_support.hpp"

namespace {

using clean_test::TempTree;

constexpr std::uint64_t kMiB = 1 << 20;

// `data` written at each of `offsets` of the file at `path`, made `size` bytes long.
void write_at(const std::string& path, const std::string& data, const std::vector<std::uint64_t>& offsets,
              std::uint64_t size) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT, 0644);
  ASSERT_GE(fd, 0);
  for (std::uint64_t at : offsets)
    ASSERT_EQ(::pwrite(fd, data.data(), data.size(), static_cast<off_t>(at)),
              static_cast<ssize_t>(data.size()));
  ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(size)), 0);
  ::close(fd);
}

// Text that compresses well, as logs and exports do.
std::string words(std::size_t n, unsigned seed) {
  static const char* const kWords[] = {"alpha", "beta",  "gamma", "delta",
                                       "lorem", "ipsum", "dolor", "molvara"};
  std::mt19937 gen(seed);
  std::string s;
  while (s.size() < n) s += std::string(kWords[gen() % 8]) + std::to_string(gen() % 1000) + " ";
  s.resize(n);
  return s;
}

struct Case {
  const char* name;
  const char* volume;  // a clean_test::Mount kind
  // Writes the file the clean keeps and the copy it removes (named in the volume).
  std::function<void(const std::string& keep, const std::string& copy)> make;
  bool approx;  // the figures are estimates
};

TEST(FreedFigures, WhatTheDiskGivesBack) {
  const std::string random = clean_test::random_bytes(256 * 1024, 57);
  const std::vector<std::uint64_t> spread = {0, 30 * kMiB, 60 * kMiB, 90 * kMiB};
  const Case cases[] = {
      {"ext4: a sparse disk image and its sparse copy", "ext4",
       [&](const std::string& keep, const std::string& copy) {
         write_at(keep, random, spread, 100 * kMiB);
         ASSERT_EQ(clean_test::run("cp --sparse=always '" + keep + "' '" + copy + "' && echo ok"), "ok\n");
       },
       false},
      {"ext4: space allocated ahead, unwritten and past the end", "ext4",
       [&](const std::string& keep, const std::string& copy) {
         for (const std::string& p : {keep, copy}) {
           write_at(p, random, {0}, 1 * kMiB);
           ASSERT_EQ(clean_test::run("fallocate -o 1MiB -l 2MiB '" + p +
                                     "' && fallocate -n -o 3MiB -l 2MiB '" + p + "' && echo ok"),
                     "ok\n");
         }
       },
       false},
      {"btrfs compress=zstd: a compressible file and a plain copy", "btrfs:compress=zstd",
       [&](const std::string& keep, const std::string& copy) {
         write_at(keep, words(20'000'000, 57), {0}, 20'000'000);
         ASSERT_EQ(clean_test::run("cp --reflink=never '" + keep + "' '" + copy + "' && echo ok"), "ok\n");
       },
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempTree t;
    clean_test::Mount volume(c.volume, t.at("v"));
    ASSERT_TRUE(volume.ok());
    const std::string keep = t.at("v/keep"), copy = t.at("v/copy");
    c.make(keep, copy);
    if (HasFatalFailure()) return;
    const std::uint64_t size = clean_test::allocated(copy);
    clean_test::Elevate e(t, clean_test::kAccept);
    clean_test::Surface s;
    ASSERT_EQ(clean_test::search_into(s, {keep, copy}), 1u);
    auto groups = clean_test::search({keep, copy});
    ASSERT_EQ(groups.size(), 1u);

    const std::int64_t was = clean_test::free_on(t.at("v"));
    auto r = s.call("disk_admin_delete", {{"paths", {copy}}, {"keep", {keep}}, {"confirmed", true}});
    ASSERT_TRUE(r.ok) << r.json;
    const auto j = util::Json::parse(r.json);
    ASSERT_EQ(j["done"], 1) << r.json;
    const double gave = static_cast<double>(clean_test::free_on(t.at("v")) - was);
    const double slack = 0.05 * gave + 256 * 1024.0;
    EXPECT_NEAR(j["freed"].get<double>(), gave, slack) << "blocks the copy held: " << size;
    EXPECT_NEAR(static_cast<double>(groups[0].wasted), gave, slack);
    EXPECT_EQ(j["freedApprox"], c.approx);
    EXPECT_EQ(groups[0].wasted_approx, c.approx);
    // The history says an estimate as one.
    ASSERT_FALSE(s.log().empty());
    EXPECT_EQ(s.log().back().detail.find("cerca de ") != std::string::npos, c.approx)
        << s.log().back().detail;
  }
}

}  // namespace
