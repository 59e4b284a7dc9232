// Free names in a folder, exclusive creation, and the private folders.
#include "util/unique_path.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "util/private_dirs.hpp"
#include "util/safe_filename.hpp"

namespace {

namespace fs = std::filesystem;

// Gives each test a fresh directory under /tmp and deletes it afterwards, so names taken in one
// test never count as taken in another.
class Folder : public ::testing::Test {
 protected:
  Folder() {
    char tmpl[] = "/tmp/molvara-names-XXXXXX";
    // mkdtemp replaces the X's inside the array it is given, so tmpl has to be a writable array
    // and not a pointer to a literal. The path keeps its own copy of the result, which outlives
    // tmpl.
    dir = mkdtemp(tmpl);
  }
  ~Folder() override { fs::remove_all(dir); }
  // The temporary stream closes at the end of the statement, so the content can be read back as
  // soon as this returns. A name such as "outside/victim" works only once its folder exists.
  void touch(const std::string& name, const std::string& content = "x") {
    std::ofstream(dir / name) << content;
  }
  std::string read(const fs::path& p) {
    std::ifstream in(p);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  // lstat reports on a link itself, not on its target. The mask drops the file type bits and
  // leaves the permission bits, so the result compares directly with 0600 or 0700.
  static unsigned mode_of(const fs::path& p) {
    struct stat st;
    EXPECT_EQ(::lstat(p.c_str(), &st), 0) << p;
    return st.st_mode & 07777;
  }
  fs::path dir;
};

TEST_F(Folder, UniquePathTable) {
  touch("a.pdf");
  touch("a (2).pdf");
  touch(".profile");
  touch("a.tar.gz");
  touch("notes");
  // Numbering starts at 2 and takes the first gap: "a.pdf" and "a (2).pdf" exist, so 3 is next.
  // The number goes before the last extension only, and a leading dot does not start one.
  struct Case {
    const char* name;
    const char* expected;
  } cases[] = {
      {"a.pdf", "a (3).pdf"}, {".profile", ".profile (2)"}, {"a.tar.gz", "a.tar (2).gz"},
      {"notes", "notes (2)"}, {"free.txt", "free.txt"},
  };
  for (const auto& c : cases) EXPECT_EQ(util::unique_path(dir, c.name), dir / c.expected) << c.name;
}

TEST_F(Folder, ADanglingLinkIsTaken) {
  // The target does not exist, so a check that follows links would call this name free.
  fs::create_symlink(dir / "nowhere", dir / "a.pdf");
  EXPECT_EQ(util::unique_path(dir, "a.pdf"), dir / "a (2).pdf");
}

TEST_F(Folder, CreateNeverFollowsOrOverwrites) {
  // A link to a file outside: the file must keep its bytes, and no new file appear through it.
  const fs::path outside = dir / "outside";
  fs::create_directory(outside);
  touch("outside/victim", "keep");
  fs::create_symlink(outside / "victim", dir / "a.pdf");
  fs::create_symlink(outside / "new", dir / "b.pdf");  // dangling
  for (const char* name : {"a.pdf", "b.pdf"}) {
    auto f = util::create_unique(dir, name);
    ASSERT_TRUE(f) << f.error().text();
    // Both names are held by links, so the file must land under another name.
    EXPECT_NE(f->path.filename(), name);
    EXPECT_EQ(mode_of(f->path), 0600u);
  }
  EXPECT_EQ(read(outside / "victim"), "keep");
  EXPECT_FALSE(fs::exists(outside / "new"));
}

TEST_F(Folder, ANameTakenAfterTheLookIsSkipped) {
  // unique_path says "c.txt" is free; a file appears there before the creation.
  ASSERT_EQ(util::unique_path(dir, "c.txt"), dir / "c.txt");
  touch("c.txt", "other");
  auto f = util::create_unique(dir, "c.txt");
  ASSERT_TRUE(f);
  EXPECT_EQ(f->path, dir / "c (2).txt");
  EXPECT_EQ(read(dir / "c.txt"), "other");
}

TEST_F(Folder, CreateInAMissingFolderFails) {
  auto f = util::create_unique(dir / "missing", "a.txt");
  ASSERT_FALSE(f);
  // The error names the path first asked for, with no number added.
  EXPECT_EQ(f.error().text(), "não foi possível escrever " + (dir / "missing" / "a.txt").string() +
                                  ": No such file or directory");
}

TEST_F(Folder, NumberedNamesFitTheLimit) {
  // A name at the limit, taken: its numbered form is cut, extension kept.
  std::string name;
  while (name.size() + 3 <= util::kMaxNameBytes - 4) name += "中";
  // Each character is three bytes and the loop leaves room for these four, so the full name ends
  // at most two bytes short of the limit. Adding the four bytes of " (2)" would overflow, which
  // forces the cut.
  name += ".pdf";
  touch(name);
  const fs::path p = util::unique_path(dir, name);
  EXPECT_LE(p.filename().string().size(), util::kMaxNameBytes);
  EXPECT_TRUE(p.filename().string().ends_with(" (2).pdf"));
  EXPECT_TRUE(util::create_unique(dir, name));
}

TEST_F(Folder, PrivateFoldersAre0700AndListedOutermostFirst) {
  // With a zero umask the modes seen below come from the call alone, not from bits the process
  // happened to mask. The old value goes back before the first ASSERT, which could leave the test
  // early.
  const mode_t old = ::umask(0);
  touch("plain");
  // The trailing slash must not add a fourth, empty entry to the list.
  auto made = util::create_private_dirs(dir / "x" / "y" / "z/");
  ::umask(old);
  ASSERT_TRUE(made) << made.error().text();
  ASSERT_EQ(made->size(), 3u);
  EXPECT_EQ((*made)[0], dir / "x");
  EXPECT_EQ((*made)[2], dir / "x" / "y" / "z");
  for (const auto& p : *made) EXPECT_EQ(mode_of(p), 0700u) << p;
  // An existing folder: nothing made, nothing changed.
  auto again = util::create_private_dirs(dir / "x" / "y");
  ASSERT_TRUE(again);
  EXPECT_TRUE(again->empty());
  // A file in the way.
  auto blocked = util::create_private_dirs(dir / "plain" / "sub");
  ASSERT_FALSE(blocked);
  // The message names "plain", the component that blocks the way, not the "sub" that was asked
  // for.
  EXPECT_TRUE(blocked.error().text().starts_with("Not a directory: " + (dir / "plain").string()));
}

}  // namespace
