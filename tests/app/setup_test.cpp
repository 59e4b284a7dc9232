// The setup hook in a temporary home: folders, paths, the index; and the folder lookups it uses.
#include "app/setup.hpp"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "app/build_info.hpp"
#include "app/platform_paths.hpp"

namespace {

namespace fs = std::filesystem;

// Sets an environment variable for one test and puts the old value back.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    // Copied into a string, because the pointer from getenv may stop being valid once the
    // environment is changed.
    if (const char* old = std::getenv(name)) old_ = old;
    // A null value removes the variable for the life of the object, which differs from setting it
    // to an empty text.
    value ? ::setenv(name, value, 1) : ::unsetenv(name);
  }
  // A variable that did not exist before is removed again, not left behind empty.
  ~ScopedEnv() { old_ ? ::setenv(name_, old_->c_str(), 1) : ::unsetenv(name_); }

 private:
  // Only the pointer is kept, so the name must outlive the object; the string literals used here
  // do.
  const char* name_;
  std::optional<std::string> old_;
};

class SetupHook : public ::testing::Test {
 protected:
  // The process id and the test name keep parallel runs apart. Initialisation follows the member
  // order: `home` is named, the comma expression behind `made` clears leftovers and creates the
  // folder, and only then is HOME pointed at it.
  SetupHook()
      : home(fs::temp_directory_path() / ("molvara-home-" + std::to_string(::getpid()) + "-" +
                                          ::testing::UnitTest::GetInstance()->current_test_info()->name())),
        made((fs::remove_all(home), fs::create_directories(home))),
        env_home("HOME", home.c_str()),
        env_data("XDG_DATA_HOME", nullptr),
        env_config("XDG_CONFIG_HOME", nullptr) {}
  // The guards restore the environment after this body has run, since members are destroyed after
  // it.
  ~SetupHook() override { fs::remove_all(home); }

  fs::path data_dir() const { return home / ".local/share/Pentrove Molvara Mail"; }

  fs::path home;
  bool made;
  ScopedEnv env_home, env_data, env_config;
};

// Gives -1 when the database cannot be opened or the query fails, so a broken index is not
// mistaken for one with no tables. Opening read-only also means that a missing file is not created
// by the check itself.
int count_tables(const fs::path& db) {
  sqlite3* h = nullptr;
  sqlite3_open_v2(db.c_str(), &h, SQLITE_OPEN_READONLY, nullptr);
  sqlite3_stmt* st = nullptr;
  sqlite3_prepare_v2(h, "SELECT count(*) FROM sqlite_master WHERE type='table'", -1, &st, nullptr);
  int n = sqlite3_step(st) == SQLITE_ROW ? sqlite3_column_int(st, 0) : -1;
  sqlite3_finalize(st);
  sqlite3_close(h);
  return n;
}

TEST_F(SetupHook, FirstStartMakesAPrivateDataFolderAndTheIndex) {
  auto state = app::setup();
  ASSERT_TRUE(state) << state.error().text();

  ASSERT_TRUE(fs::is_directory(data_dir()));
  struct stat st {};
  ASSERT_EQ(::stat(data_dir().c_str(), &st), 0);
  // The mask drops the file-type bits; 0700 leaves access to the owner alone.
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  ASSERT_TRUE(fs::exists(data_dir() / "index.sqlite"));
  EXPECT_GT(count_tables(data_dir() / "index.sqlite"), 0);
  EXPECT_FALSE(fs::exists(home / "Documents")) << "the user-file folders are only named";

  const auto& p = (*state)->paths;
  const std::string user = home.string() + "/Documents/Molvara Mail";
  EXPECT_EQ(p.data_dir, data_dir().string());
  EXPECT_EQ(p.backup_dir, user + "/Cópias de segurança");
  EXPECT_EQ(p.attachments_dir, user + "/Anexos");
  EXPECT_EQ(p.archive_dir, user + "/Arquivo");
  EXPECT_EQ(p.home_dir, home.string());
  // A fixed text, so this expectation holds only for a build on that platform.
  EXPECT_EQ(p.platform, "linux x86_64");
  EXPECT_EQ(p.version, MOLVARA_PROJECT_VERSION);
  EXPECT_EQ(p.build_ts, app::build_timestamp());
  EXPECT_FALSE((*state)->busy->load());
  EXPECT_FALSE((*state)->cancel->load());
  EXPECT_TRUE((*state)->db && *(*state)->db->lock());
}

TEST_F(SetupHook, ASecondStartOpensTheExistingIndex) {
  // The result is a temporary that is gone by the next line, so the second start does not overlap
  // with the first.
  ASSERT_TRUE(app::setup());
  const int tables = count_tables(data_dir() / "index.sqlite");
  auto again = app::setup();
  ASSERT_TRUE(again) << again.error().text();
  EXPECT_EQ(count_tables(data_dir() / "index.sqlite"), tables);
}

TEST_F(SetupHook, AFileInTheFoldersPlaceStopsStartUp) {
  fs::create_directories(home / ".local/share");
  // The temporary stream closes at the end of the statement, so the file is in place before setup
  // runs. Only the parent folders were created, which leaves the final name free for it.
  std::ofstream(data_dir()) << "not a folder";
  auto state = app::setup();
  ASSERT_FALSE(state);
  EXPECT_EQ(state.error().text(), "File exists");
}

TEST_F(SetupHook, FollowsTheXdgFolders) {
  // These guards nest inside the fixture's: they are destroyed first and bring back its unset
  // variables, and the fixture then restores the real ones.
  ScopedEnv data("XDG_DATA_HOME", (home / "dados").c_str());
  ScopedEnv config("XDG_CONFIG_HOME", (home / "cfg").c_str());
  fs::create_directories(home / "cfg");
  std::ofstream(home / "cfg/user-dirs.dirs") << "XDG_DOCUMENTS_DIR=\"$HOME/Documentos\"\n";
  auto state = app::setup();
  ASSERT_TRUE(state) << state.error().text();
  EXPECT_EQ((*state)->paths.data_dir, (home / "dados/Pentrove Molvara Mail").string());
  // Only the documents part follows the file: `$HOME/Documentos` becomes `Documentos` under the
  // temporary home, and the two folder names below it stay the same.
  EXPECT_EQ((*state)->paths.archive_dir, (home / "Documentos/Molvara Mail/Arquivo").string());
  EXPECT_FALSE(fs::exists(home / "Documentos"));
}

TEST(UserDirs, FindsTheDocumentsFolder) {
  struct Case {
    const char* text;
    std::optional<std::string> found;
  };
  // Blanks around the name and the equals sign are accepted and a final slash is dropped, so
  // "/srv/docs/" gives "/srv/docs". `$HOME` counts only when a slash or the end follows, so
  // `$HOMEX/docs` gives nothing. A relative path or an unclosed quote gives nothing either, and
  // the last of two entries wins.
  const Case cases[] = {
      {"XDG_DOCUMENTS_DIR=\"$HOME/Docs\"\n", "/h/Docs"},
      {"# comment\nXDG_DESKTOP_DIR=\"$HOME/Desktop\"\n  XDG_DOCUMENTS_DIR = \"/srv/docs/\"\n", "/srv/docs"},
      {"XDG_DOCUMENTS_DIR=\"$HOME/Meus \\\"docs\\\"\"", "/h/Meus \"docs\""},
      {"XDG_DOCUMENTS_DIR=\"$HOME\"", "/h"},
      {"XDG_DOCUMENTS_DIR=\"relative/docs\"", std::nullopt},
      {"XDG_DOCUMENTS_DIR=\"$HOMEX/docs\"", std::nullopt},
      {"XDG_DOCUMENTS_DIR=\"$HOME/open", std::nullopt},
      {"XDG_DOCUMENTS_DIR=\"$HOME/a\"\nXDG_DOCUMENTS_DIR=\"$HOME/b\"\n", "/h/b"},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(app::documents_from_user_dirs(c.text, "/h"), c.found) << c.text;
}

TEST(DisplayPath, ReplacesBytesThatAreNotUtf8) {
  struct Case {
    std::string raw, shown;
  };
  // The UTF-8 form of U+FFFD, the replacement character.
  const std::string r = "\xEF\xBF\xBD";
  // A sequence that began well but was cut short counts once: E2 82 gives one replacement. Bytes
  // that cannot belong together count one by one, so C0 AF gives two and ED A0 80 gives three. The
  // literal with FF is split because a following "b" would be read as part of the hex escape.
  const Case cases[] = {
      {"/home/ana/Cópias", "/home/ana/Cópias"},
      {"/a\xFF"
       "b",
       "/a" + r + "b"},
      {"/a\xE2\x82", "/a" + r},              // cut short: one replacement
      {"/a\xC0\xAF", "/a" + r + r},          // overlong form
      {"/a\xED\xA0\x80", "/a" + r + r + r},  // surrogate half
      {"/\xF0\x9F\x93\x81", "/\xF0\x9F\x93\x81"},
  };
  for (const auto& c : cases) EXPECT_EQ(app::display_path(c.raw), c.shown) << c.raw;
}

}  // namespace
