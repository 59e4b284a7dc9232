// The check before a deletion, against an index the test builds: the scan's figure for a folder
// it measured, the disk's for anything else, and a text that stands for no file refused.
#include "disk/clean/path_check.hpp"

#include <gtest/gtest.h>

#include "disk/clean/clean_support.hpp"
#include "disk/paths.hpp"

namespace {

using clean_test::TempTree;

TEST(CheckPaths, ScanFiguresDiskFiguresAndRefusals) {
  TempTree t;
  const std::string measured = t.mkdir("measured");
  t.write("measured/a", "abc");
  const std::string lossy = t.write("n\xff", "12345");
  const std::string lossy_text = t.at("n\xEF\xBF\xBD");
  disk::DiskIndex index;
  index.dirs[disk::normalize(measured)].alloc = 12'345;  // the scan's blocks, not what is there now
  index.lossy.emplace(disk::normalize(lossy_text), lossy);

  struct Case {
    const char* name;
    const disk::DiskIndex* index;
    std::string text;
    std::optional<std::uint64_t> size;  // none: the machine's, not asserted
    bool is_dir;
    std::optional<bool> needs_admin;
    std::optional<std::string> reason;
  };
  const Case cases[] = {
      {"folder the scan measured", &index, measured, 12'345, true, false, std::nullopt},
      {"folder before any scan", nullptr, measured, clean_test::allocated(t.at("measured/a")), true, false,
       std::nullopt},
      {"lossy text through the scan", &index, lossy_text, clean_test::allocated(lossy), false, false,
       std::nullopt},
      {"lossy text before any scan", nullptr, lossy_text, 0, false, true,
       lossy_text + " não corresponde a nenhum item da última análise"},
      {"system file", &index, "/usr/bin/ls", std::nullopt, false, std::nullopt, "ficheiros do sistema"},
  };
  for (const Case& c : cases) {
    auto checks = disk::check_paths(c.index, {c.text, measured});
    ASSERT_EQ(checks.size(), 2u) << c.name;
    const disk::PathCheck& got = checks[0];
    EXPECT_EQ(got.path, c.text) << c.name;
    if (c.size) {
      EXPECT_EQ(got.size, *c.size) << c.name;
    }
    EXPECT_EQ(got.is_dir, c.is_dir) << c.name;
    if (c.needs_admin) {
      EXPECT_EQ(got.needs_admin, *c.needs_admin) << c.name;
    }
    EXPECT_EQ(got.protected_reason, c.reason) << c.name;
    EXPECT_EQ(checks[1].path, measured) << c.name;  // in the order asked
  }
}

}  // namespace
