// The administrator helper run directly, as root, on a temporary tree: it deletes what it is
// given and nothing else, judging each path again.
#include <gtest/gtest.h>

#include "disk/admin_delete.hpp"
#include "disk/clean_support.hpp"

namespace {

using clean_test::exists_here;
using clean_test::TempTree;

// Runs the helper itself (through env, which adds nothing to its command line).
disk::HelperRun helper(const std::vector<std::string>& paths) {
  auto run = disk::run_helper({"/usr/bin/env", MOLVARA_TEST_HELPER}, paths);
  EXPECT_TRUE(run) << run.error().text();
  return run ? *run : disk::HelperRun{-1, ""};
}

TEST(AdminHelper, DeletesNamesAShellWouldMangle) {
  TempTree t;
  const std::vector<std::string> names = {
      "with \"double\" quote", "back\\slash",      "it's", "two  spaces", "new\nline", "-rf", "--",
      "$(touch pwned)",        "non-utf8 \xff\xfe"};
  std::vector<std::string> paths;
  for (const std::string& n : names) paths.push_back(t.write("d/" + n, "x"));
  paths.push_back(t.write("tree/a/b/c", "deep"));
  paths.back() = t.at("tree");
  t.write("keep", "stays");

  auto run = helper(paths);
  EXPECT_EQ(run.exit_code, 0) << run.error_output;
  for (const std::string& p : paths) EXPECT_FALSE(exists_here(p)) << p;
  EXPECT_TRUE(exists_here(t.at("keep")));
  EXPECT_FALSE(exists_here(t.at("d/pwned")));
  EXPECT_FALSE(exists_here("pwned"));
}

TEST(AdminHelper, FollowsNoLinkAndStaysOnItsFileSystem) {
  TempTree t;
  const std::string outside = t.write("outside/precious", "keep me");
  t.write("victim/file", "x");
  t.link("victim/link_to_dir", t.at("outside"));
  t.link("victim/link_to_file", outside);
  t.link("lone_link", t.at("outside"));
  t.mkdir("victim/mnt");
  clean_test::Mount other("tmpfs", t.at("victim/mnt"));
  t.write("victim/mnt/on_other_volume", "x");

  auto run = helper({t.at("victim"), t.at("lone_link")});
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_NE(run.error_output.find("victim/mnt: noutro sistema de ficheiros"), std::string::npos)
      << run.error_output;
  EXPECT_TRUE(exists_here(outside));
  EXPECT_TRUE(exists_here(t.at("victim/mnt/on_other_volume")));
  EXPECT_FALSE(exists_here(t.at("victim/file")));
  EXPECT_FALSE(exists_here(t.at("victim/link_to_dir")));
  EXPECT_FALSE(exists_here(t.at("lone_link")));
}

TEST(AdminHelper, RefusesWhatTheRulesProtect) {
  TempTree t;
  t.link("to_usr_share", "/usr/share");
  t.mkdir("mnt");
  clean_test::Mount m("tmpfs", t.at("mnt"));
  const std::string kept = t.write("a/kept", "x");
  // Protected names that do not exist: a wrong verdict could not cost a system file.
  struct Case {
    std::string path;
    std::string line;
  };
  const Case cases[] = {
      {"/usr/share/molvara-no-such-file", "protegido (ficheiros do sistema)"},
      {t.at("to_usr_share/molvara-no-such-file"), "protegido (ficheiros do sistema)"},
      {t.at("a/../a/kept"), "protegido (caminho com componentes vazias"},
      {t.root() + "//a/kept", "protegido (caminho com componentes vazias"},
      {"relative/kept", "protegido (caminho relativo)"},
      {t.at("mnt"), "protegido (ponto de montagem)"},
      {"/", "protegido (raiz do disco)"},
  };
  for (const Case& c : cases) {
    auto run = helper({c.path});
    EXPECT_EQ(run.exit_code, 1) << c.path;
    EXPECT_NE(run.error_output.find(c.line), std::string::npos) << c.path << ": " << run.error_output;
  }
  EXPECT_TRUE(exists_here(kept));
  EXPECT_TRUE(exists_here(t.at("mnt")));
  EXPECT_TRUE(exists_here(t.at("to_usr_share")));
}

TEST(AdminHelper, TakesNoPathOnItsCommandLine) {
  TempTree t;
  const std::string f = t.write("f", "x");
  auto run = disk::run_helper({MOLVARA_TEST_HELPER, f}, {});
  ASSERT_TRUE(run);
  EXPECT_EQ(run->exit_code, 2);
  EXPECT_TRUE(exists_here(f));
}

}  // namespace
