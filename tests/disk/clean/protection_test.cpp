// The protection rules: by text, on the path really acted on, and in disk_check.
#include "disk/clean/protection.hpp"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "disk/clean/clean_support.hpp"
#include "disk/clean/path_check.hpp"

namespace {

using clean_test::TempTree;

struct TextCase {
  const char* path;
  const char* reason;  // nullptr: not protected
};

template <std::size_t N>
void expect_reasons(const TextCase (&cases)[N], const std::optional<std::string>& home) {
  for (const TextCase& c : cases) {
    auto got = disk::protected_reason(c.path, home);
    if (c.reason)
      EXPECT_EQ(got, std::optional<std::string>(c.reason)) << c.path;
    else
      EXPECT_EQ(got, std::nullopt) << c.path;
  }
}

TEST(ProtectedReason, TextRules) {
  const std::optional<std::string> home = "/Users/x";
  const TextCase cases[] = {
      {"/", "raiz do disco"},
      {"", "raiz do disco"},
      {"///", "raiz do disco"},
      {"C:\\", "raiz do disco"},
      {"c:", "raiz do disco"},
      {"/Users/x/foo:", nullptr},
      {"/Users/x", "a sua pasta pessoal"},
      {"/Users/x/", "a sua pasta pessoal"},
      {"/Users//x", "a sua pasta pessoal"},
      {"/users/x", nullptr},  // the home rule keeps case
      {"/Users/x/Documents", nullptr},
      {"/Users", "pasta do sistema"},
      {"/Users/xy", nullptr},
      {"/System", "pasta do sistema"},
      {"/System/Library", "ficheiros do macOS"},
      {"/SYSTEM/Library", "ficheiros do macOS"},
      {"/usr/local", "pasta do sistema"},
      {"/usr/local/bin", nullptr},
      {"/usr/local/bin/tool", nullptr},
      {"/bin", "pasta do sistema"},
      {"/Library", "pasta do sistema"},
      {"/Library/Caches", nullptr},
      {"/Library/Apple/x", "ficheiros do macOS"},
      {"/Library/Apple", "ficheiros do macOS"},  // a prefix row protects the folder it names
      {"/private/var/db", "ficheiros do macOS"},
      {"/private/var/db/x", "ficheiros do macOS"},
      {"/private/var/vm", "memória virtual do sistema"},
      {"/private/var/vm/sleepimage", "memória virtual do sistema"},
      {"/private/var/vmx", nullptr},
      {"/Applications/", "pasta do sistema"},
      {"/Applications/Foo.app", nullptr},
      {"C:\\Windows\\System32", "ficheiros do Windows"},
      {"c:/windows/temp/x", nullptr},
      {"c:/windows/tempest", nullptr},
      {"c:/windows/softwaredistribution/download/a", nullptr},
      {"C:\\pagefile.sys", "memória virtual do sistema"},
      // This system's rows: its words, and every prefix row's own folder.
      {"/usr/bin/ls", "ficheiros do sistema"},
      {"/usr/bin", "ficheiros do sistema"},
      {"/usr/bin/", "ficheiros do sistema"},
      {"/usr/share/doc", "ficheiros do sistema"},
      {"/etc/passwd", "ficheiros do sistema"},
      {"/etc", "pasta do sistema"},
      {"/boot/vmlinuz", "ficheiros do sistema"},
      {"/lib64", "pasta do sistema"},
      {"/lib/x86_64-linux-gnu/libc.so.6", "ficheiros do sistema"},
      {"/var/lib/dpkg", "ficheiros do sistema"},
      {"/var/cache/apt", nullptr},
      {"/var/log/syslog", nullptr},
      {"/proc/1", "ficheiros do sistema"},
      {"/sys/kernel", "ficheiros do sistema"},
      {"/dev/sda", "ficheiros do sistema"},
      {"/home", "pasta do sistema"},
      {"/home/y/Downloads/a.iso", nullptr},
      {"/swapfile", "memória virtual do sistema"},
      {"/tmp/x", nullptr},
  };
  expect_reasons(cases, home);
}

// Judged on the path a deletion would really act on: each of these passes the text rules.
TEST(DeletionRefusal, ActedOnPath) {
  TempTree t;
  t.write("plain/file", "x");
  t.link("to_usr_bin", "/usr/bin");
  t.link("to_etc", "/etc");
  t.link("dir_link", t.at("plain"));
  t.link("file_link", "/etc/passwd");
  const std::string home = t.mkdir("home");
  t.link("home_link", home);
  t.mkdir("mnt");
  clean_test::Mount mounted("tmpfs", t.at("mnt"));
  const TextCase cases[] = {
      {"relative/path", disk::kNotAbsolute},     {"./x", disk::kNotAbsolute},
      {"/tmp/a/../../etc", disk::kNotCanonical}, {"//usr/bin/ls", disk::kNotCanonical},
      {"/./usr/bin", disk::kNotCanonical},       {"/tmp//x", disk::kNotCanonical},
      {"/tmp/x/", disk::kNotCanonical},          {"/tmp/x/.", disk::kNotCanonical},
  };
  for (const TextCase& c : cases)
    EXPECT_EQ(disk::deletion_refusal(c.path, home), std::optional<std::string>(c.reason)) << c.path;

  struct Live {
    std::string path;
    std::optional<std::string> reason;
  };
  const Live live[] = {
      {t.at("to_usr_bin/ls"), "ficheiros do sistema"},
      {t.at("to_etc/passwd"), "ficheiros do sistema"},
      {t.at("to_usr_bin/nonexistent-name"), "ficheiros do sistema"},
      {t.at("home_link/"), disk::kNotCanonical},
      {t.at("dir_link/file"), std::nullopt},
      {t.at("plain/file"), std::nullopt},
      // A link is deleted as itself: the link, not /etc or /etc/passwd.
      {t.at("to_etc"), std::nullopt},
      {t.at("file_link"), std::nullopt},
      {t.at("mnt"), disk::kMountPoint},
      {t.at("plain/gone"), std::nullopt},
      {t.at("nowhere/gone"), std::nullopt},
  };
  for (const Live& c : live) EXPECT_EQ(disk::deletion_refusal(c.path, home), c.reason) << c.path;
  // A home folder known by a link is still that folder; a link to it is only a link.
  EXPECT_EQ(disk::deletion_refusal(home, t.at("home_link")), "a sua pasta pessoal");
  EXPECT_EQ(disk::deletion_refusal(t.at("home_link"), home), std::nullopt);
}

// A home folder outside /home: a folder above it would delete the home with it.
TEST(ProtectedReason, FoldersHoldingTheHome) {
  const std::optional<std::string> home = "/data/ana";
  const TextCase cases[] = {
      {"/data", "a sua pasta pessoal"},
      {"/data/", "a sua pasta pessoal"},
      {"/data/ana", "a sua pasta pessoal"},
      {"/data/an", nullptr},
      {"/data/ana/x", nullptr},
      {"/Data", nullptr},  // case kept, as for the home itself
      {"/", "raiz do disco"},
  };
  expect_reasons(cases, home);
  // Judged on the real path too: the home given by a link, the folder above it named directly.
  TempTree t;
  const std::string real_home = t.mkdir("data/ana");
  t.link("ana_link", real_home);
  EXPECT_EQ(disk::deletion_refusal(t.at("data"), t.at("ana_link")), "a sua pasta pessoal");
  EXPECT_EQ(disk::deletion_refusal(t.at("data"), real_home), "a sua pasta pessoal");
}

TEST(DeletionRefusal, BindMountOfAFolderIsAMountPoint) {
  TempTree t;
  t.write("data/a", "a");
  t.mkdir("view");
  clean_test::Mount bind("bind:" + t.at("data"), t.at("view"));
  EXPECT_EQ(disk::deletion_refusal(t.at("view"), std::nullopt), disk::kMountPoint);
  EXPECT_EQ(disk::deletion_refusal(t.at("view/a"), std::nullopt), std::nullopt);
}

TEST(SizeOf, MeasuresWhatTheDeletionRemoves) {
  TempTree t;
  t.write("d/a", std::string(1000, 'a'));
  t.write("d/sub/b", std::string(234, 'b'));
  t.link("d/big_link", "/usr/bin");  // not followed
  t.mkdir("d/mnt");
  clean_test::Mount inner("tmpfs", t.at("d/mnt"));
  t.write("d/mnt/other_volume", std::string(5000, 'c'));  // another file system: not deleted
  t.link("link_to_d", t.at("d"));
  t.link("dangling", "/nonexistent/target/path");

  // What the disk gives back: the files' blocks, not their lengths.
  using clean_test::allocated;
  EXPECT_EQ(disk::size_of(t.at("d")).bytes, allocated(t.at("d/a")) + allocated(t.at("d/sub/b")));
  // A link to a folder: only the link goes, so only the link counts (a short one holds no block).
  EXPECT_EQ(disk::size_of(t.at("link_to_d")).bytes, std::min(allocated(t.at("link_to_d")), t.at("d").size()));
  EXPECT_EQ(disk::size_of(t.at("d/a")), (disk::Freed{allocated(t.at("d/a")), false}));
  EXPECT_EQ(disk::size_of(t.at("dangling")).bytes, 0u);
  EXPECT_EQ(disk::size_of(t.at("missing")).bytes, 0u);
}

TEST(NeedsAdmin, ParentWritability) {
  TempTree t;
  t.write("mine/f", "x");
  ::chmod(t.root().c_str(), 0755);
  EXPECT_FALSE(disk::needs_admin(t.at("mine/f")));
  EXPECT_TRUE(disk::needs_admin(t.at("no_such_folder/f")));
  EXPECT_TRUE(disk::needs_admin(std::string("/tmp/a\0b", 8)));
  // As another user the root-owned folder is not writable.
  pid_t child = ::fork();
  if (child == 0) {
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(3);
    ::_exit(disk::needs_admin(t.at("mine/f")) && !disk::needs_admin("/tmp/x") ? 0 : 1);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST(DiskCheck, AnswersEachPathInOrder) {
  TempTree t;
  t.write("scanned/a", std::string(300, 'a'));
  t.write("outside/b", std::string(70, 'b'));
  t.link("dangling", "/nonexistent/x");
  t.write("lossy/name\xff", "zz");
  clean_test::Surface s;
  ASSERT_TRUE(s.call("disk_scan", {{"root", t.at("scanned")}}).ok);
  t.write("scanned/added_later", std::string(1000, 'c'));  // the scan's total stands

  util::Json paths = {t.at("scanned"), t.at("outside"), t.at("dangling"),
                      "/usr/bin/ls",   "relative",      t.at("lossy/name\xEF\xBF\xBD")};
  auto a = s.call("disk_check", {{"paths", paths}});
  ASSERT_TRUE(a.ok) << a.json;
  auto j = util::Json::parse(a.json);
  ASSERT_EQ(j.size(), 6u);
  EXPECT_EQ(j[0].dump(), util::Json({{"path", t.at("scanned")},
                                     {"size", clean_test::allocated(t.at("scanned/a"))},
                                     {"isDir", true},
                                     {"needsAdmin", false},
                                     {"protected", nullptr},
                                     {"sizeApprox", false},
                                     {"length", 300}})
                             .dump());
  EXPECT_EQ(j[1]["size"], clean_test::allocated(t.at("outside/b")));
  EXPECT_EQ(j[1]["length"], 70);
  EXPECT_EQ(j[2]["size"], 0);
  EXPECT_EQ(j[2]["isDir"], false);
  EXPECT_EQ(j[2]["protected"], nullptr);
  EXPECT_EQ(j[3]["protected"], "ficheiros do sistema");
  EXPECT_EQ(j[4]["protected"], disk::kNotAbsolute);
  // A lossy text outside the scan stands for the one file of its folder whose name it is.
  EXPECT_EQ(j[5]["size"], clean_test::allocated(t.at("lossy/name\xff")));
  EXPECT_EQ(j[5]["protected"], nullptr);
}

TEST(DiskCheck, AmbiguousLossyTextIsRefused) {
  TempTree t;
  t.write("d/a\xff", "1");
  t.write("d/a\xfe", "22");
  clean_test::Surface s;
  ASSERT_TRUE(s.call("disk_scan", {{"root", t.at("d")}}).ok);
  auto j = util::Json::parse(s.call("disk_check", {{"paths", {t.at("d/a\xEF\xBF\xBD")}}}).json);
  EXPECT_EQ(j[0]["size"], 0);
  EXPECT_NE(j[0]["protected"].get<std::string>().find("mais do que um item"), std::string::npos);
}

}  // namespace
