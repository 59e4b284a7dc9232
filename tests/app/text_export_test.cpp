// Text export: which names are accepted, the bytes written, and that a failure keeps the old file.
#include "app/text_export.hpp"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

namespace {

namespace fs = std::filesystem;
// Exports text into a folder made fresh for each test, then judges the result by the bytes read
// back and by the names left in the folder. Listing the folder after successes and failures alike
// shows that no temporary file stays behind. One test lowers a limit of the whole process to make
// a write fail, and must restore it before it checks anything.
constexpr const char* kRefused = "só é possível exportar .csv ou .txt";

// Binary mode keeps line ends and the leading mark as they are on disk. A file that cannot be
// opened reads as an empty string.
std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

class TextExport : public ::testing::Test {
 protected:
  TextExport() {
    dir = fs::temp_directory_path() / ("molvara-export-" + std::to_string(::getpid()) + "-" +
                                       ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Clears what an earlier run with the same process id may have left, which would upset
    // expect_only().
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  ~TextExport() override {
    // Owner rights are put back first, because a folder without them cannot be emptied.
    fs::permissions(dir, fs::perms::owner_all, fs::perm_options::add);
    fs::remove_all(dir);
  }
  // Only the named entries are in the folder: no temporary file is left behind.
  void expect_only(std::set<std::string> names) {
    std::set<std::string> found;
    for (auto& e : fs::directory_iterator(dir)) found.insert(e.path().filename().string());
    // The sets must match both ways, so a missing file fails as well as an extra one.
    EXPECT_EQ(found, names);
  }
  fs::path dir;
};

TEST_F(TextExport, AcceptsOnlyCsvAndTxtNames) {
  struct Case {
    const char* path;
    bool accepted;
  };
  // The path is judged by its last real name, so "sub/../a.txt" and "x.csv/." pass while
  // "pasta/.." does not. Only the final extension counts, in either case: "dados.csv.bak" is
  // refused. A leading dot starts a hidden name, so ".csv" has no extension.
  const Case cases[] = {
      {"Relatorio.CSV", true},
      {"notas.Txt", true},
      {"sub/../a.txt", true},
      {"x.csv/.", true},
      {"dados.csv.bak", false},
      {"README", false},
      {".csv", false},
      {"pasta/..", false},
      {"/", false},
      {"", false},
      {"a.", false},
      {"a.pdf", false},
      {"csv", false},
  };
  for (const auto& c : cases) EXPECT_EQ(app::exportable_name(c.path), c.accepted) << c.path;

  auto refused = app::write_text_file((dir / "README").string(), "x");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().text(), kRefused);
  expect_only({});
}

TEST_F(TextExport, WritesTheByteOrderMarkAndTheContentUnchanged) {
  auto p = dir / "Relatorio.CSV";
  ASSERT_TRUE(app::write_text_file(p.string(), "a;b\r\nç;1"));
  EXPECT_EQ(read_file(p),
            "\xEF\xBB\xBF"
            "a;b\r\nç;1");

  auto empty = dir / "vazio.txt";
  ASSERT_TRUE(app::write_text_file(empty.string(), ""));
  EXPECT_EQ(read_file(empty), "\xEF\xBB\xBF");

  // The new content is shorter than the old, 7 bytes against 9, so a tail left over from the first
  // export would show.
  ASSERT_TRUE(app::write_text_file(p.string(), "segundo"));
  EXPECT_EQ(read_file(p),
            "\xEF\xBB\xBF"
            "segundo");
  // A name near the file system's limit still has room beside it for the temporary file.
  const std::string longest = std::string(251, 'n') + ".csv";
  ASSERT_TRUE(app::write_text_file((dir / longest).string(), "x"));
  expect_only({"Relatorio.CSV", "vazio.txt", longest});
}

TEST_F(TextExport, FileSystemFailuresGiveTheSystemsText) {
  auto missing = app::write_text_file((dir / "nao-existe" / "a.csv").string(), "x");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().text(), "No such file or directory");

  // The folder's name passes the extension check, so the failure has to come from the file system.
  fs::create_directory(dir / "pasta.csv");
  auto folder = app::write_text_file((dir / "pasta.csv").string(), "x");
  ASSERT_FALSE(folder);
  EXPECT_EQ(folder.error().text(), "Is a directory");
  expect_only({"pasta.csv"});
}

TEST_F(TextExport, AFailedWriteLeavesTheOldFileWhole) {
  auto p = dir / "relatorio.csv";
  ASSERT_TRUE(app::write_text_file(p.string(), "conteúdo antigo"));
  const std::string before = read_file(p);

  // A file-size limit makes the write itself fail part-way, as a full disk would.
  rlimit old{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
  // The default action of this signal ends the process. With it ignored, the write returns an
  // error that can be reported.
  auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit small = old;
  // Only the soft limit is lowered, because a lowered hard limit could not be raised again without
  // privilege.
  small.rlim_cur = 1024;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  // 8192 bytes plus the mark do not fit in 1024, so the write can begin but not finish.
  auto failed = app::write_text_file(p.string(), std::string(8192, 'x'));
  ::setrlimit(RLIMIT_FSIZE, &old);
  // Limit and handler are restored before the first ASSERT, which may leave the test early and
  // would pass them on to later tests.
  std::signal(SIGXFSZ, old_handler);

  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().text(), "File too large");
  EXPECT_EQ(read_file(p), before);
  expect_only({"relatorio.csv"});
}

TEST_F(TextExport, ReplacingKeepsALinkAndThePermissions) {
  auto real = dir / "real.csv";
  ASSERT_TRUE(app::write_text_file(real.string(), "1"));
  fs::permissions(real, fs::perms::owner_read | fs::perms::owner_write);
  // The target is relative and resolves from the link's own folder, so it points at the file
  // above.
  fs::create_symlink("real.csv", dir / "link.csv");

  ASSERT_TRUE(app::write_text_file((dir / "link.csv").string(), "2"));
  // A rename over the link's own path would turn it into a plain file and leave the old "1" in
  // real.csv.
  EXPECT_TRUE(fs::is_symlink(dir / "link.csv"));
  EXPECT_EQ(read_file(real),
            "\xEF\xBB\xBF"
            "2");
  EXPECT_EQ(fs::status(real).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
}

}  // namespace
