// The pure rules of the scan: extensions, categories of files and folders, the bounded lists,
// the age counters, paths as keys and the progress size text.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "disk/paths.hpp"
#include "disk/scan/categories.hpp"
#include "disk/scan/scan_setup.hpp"
#include "disk/scan/scan_work.hpp"
#include "disk/scan/top_list.hpp"
#include "disk/tree_fixture.hpp"

namespace {

using disk::Kind;

// The text after the last dot is lower-cased, accented letters included, so "FOTO.ÉTÉ" gives
// "été". A name whose only dot comes first has no extension, while one ending in a dot has an
// empty one, which is a different result. Eight characters still count as an extension and eleven
// do not. A byte that is not valid UTF-8 comes back as U+FFFD, so the result is text that can be
// printed.
TEST(Extension, TextsOfNames) {
  struct Case {
    const char* name;
    const char* ext;
  } cases[] = {
      {"Foto.JPG", "jpg"},          {"backup.tar.gz", "gz"}, {".profile", "(sem extensão)"},
      {"README", "(sem extensão)"}, {"notes.", ""},          {"data.verylongext", "(sem extensão)"},
      {"a.12345678", "12345678"},   {"FOTO.ÉTÉ", "été"},     {"x.\xff", "\xEF\xBF\xBD"},
  };
  for (const Case& c : cases) EXPECT_EQ(disk::extension_of(c.name), c.ext) << c.name;
}

// A path and the category it must get, where nullopt means none. The file tests and the folder
// tests share it.
struct PathCase {
  const char* path;
  std::optional<Kind> kind;
};

// Each case also goes through the two-step form the walk uses; both must agree.
TEST(Classify, OrderOfTheTests) {
  // Many paths match more than one rule, and the expected kind shows which is tried first:
  // setup.dmg in Downloads is an Installer, photo.jpg beside it a Download. The near misses pin
  // how markers match: /private/var/log counts only at the start of the path, and ".trash-notes"
  // is not a trash folder though ".Trash-1000" is.
  const PathCase cases[] = {
      {"/Users/x/Library/Caches/Homebrew/a.tar.gz", Kind::Devcache},
      {"/Users/x/Downloads/setup.dmg", Kind::Installer},
      {"/Users/x/app/node_modules/a.log", Kind::Devcache},
      {"/Users/x/Library/Logs/old.zip", Kind::Logs},
      {"/Users/x/Downloads/photo.jpg", Kind::Download},
      {"/Users/x/Documents/photo.jpg", std::nullopt},
      {"/private/var/log/a", Kind::Logs},
      {"/b/private/var/log/a", std::nullopt},
      {"/var/log/syslog.1", Kind::Logs},
      {"/srv/var/log/a", std::nullopt},
      {"/home/u/.cache/thumbnails/a.png", Kind::Cache},
      {"/var/cache/apt/pkgcache.bin", Kind::Cache},
      {"/home/u/.local/share/Trash/files/a.mp4", Kind::Trash},
      {"/media/usb/.Trash-1000/files/a", Kind::Trash},
      {"/home/u/.trash-notes", std::nullopt},
      {"/home/u/Downloads/tool.AppImage", Kind::Installer},
      {"/home/u/pkgs/x.deb", Kind::Installer},
      {"/c/Windows.old/x", Kind::Sysupdate},
      {"/u/mail.PST", Kind::Outlook},
      {"/u/Docker.raw", Kind::Vm},
      {"/u/docker.raw.bak", std::nullopt},
      {"/u/MobileSync/Backup/x", Kind::Backup},
      {"/u/film.MKV", Kind::Video},
      {"/u/Transferências/a.txt", Kind::Download},
      {"/u/a\\node_modules\\b.js", Kind::Devcache},  // "\" reads as a separator
      {"/u/NODE_MODULES/x", Kind::Devcache},
      // The earlier step wins wherever its marker sits in the path.
      {"/u/Downloads/node_modules/a.txt", Kind::Devcache},
      {"/u/.cache/.Trash/a.txt", Kind::Trash},
      {"/.trash/a", Kind::Trash},
      {"/u/Library/x/Library/Logs/a.txt", Kind::Logs},
      {"/u/Library/Caches/Homebrew/x", Kind::Devcache},
      {"/u/Library/Cachesx/a", std::nullopt},
  };
  for (const PathCase& c : cases) {
    std::string path = c.path;
    std::string name(disk::last_name(path));
    std::string ext = disk::extension_of(name);
    EXPECT_EQ(disk::classify_path(disk::category_text(path), ext), c.kind) << path;
    // The marks see the folder alone and the file's name comes later, so a marker must also match
    // where the folder's text ends: for "/.trash/a" they get "/.trash", with no slash after it.
    disk::FolderMarks marks(disk::parent_of(path));
    EXPECT_EQ(marks.classify(name, ext), c.kind) << path << " (by folder)";
  }
}

// The "target" folders need a real tree, since their kind depends on a file beside them; the other
// cases are decided by the text of the path.
TEST(DirKind, FoldersOfACategory) {
  disk_test::TempTree t;
  t.dir("rust/target");
  t.file("rust/Cargo.toml", 1);
  t.dir("plain/target");
  // Builds the three category texts from one path, so they cannot disagree, and hands over the
  // path itself unchanged as the last argument.
  auto kind = [&](const std::string& path) {
    return disk::dir_kind(disk::category_text(path), disk::category_text(disk::last_name(path)),
                          disk::category_text(disk::parent_of(path)), path);
  };
  // A node_modules inside another gets no kind of its own, as the outer one already has it.
  // Library/Caches gets none while its children do, yet /var/cache is a Cache itself.
  // "mylibrary/logs" shows that a marker must match a whole folder name.
  const PathCase cases[] = {
      {"/p/node_modules", Kind::Devcache},
      {"/p/node_modules/x/node_modules", std::nullopt},
      {"/Users/x/Library/Caches", std::nullopt},
      {"/Users/x/Library/Caches/com.app", Kind::Cache},
      {"/Users/x/Library/Caches/Homebrew", Kind::Devcache},
      {"/home/u/.cache/mozilla", Kind::Cache},
      {"/home/u/.cache/pip", Kind::Devcache},
      {"/var/cache", Kind::Cache},
      {"/var/log", Kind::Logs},
      {"/x/mylibrary/logs", std::nullopt},
      {"/home/u/.local/share/Trash", Kind::Trash},
      {"/media/usb/.Trash-1000", Kind::Trash},
      {"/u/.Trash", Kind::Trash},
      {"/c/Windows.old", Kind::Sysupdate},
      {"/u/MobileSync/Backup", Kind::Backup},
  };
  for (const PathCase& c : cases) EXPECT_EQ(kind(c.path), c.kind) << c.path;
  // The two folders have the same name and differ only in the Cargo.toml next to the first.
  EXPECT_EQ(kind(t.path("rust/target")), Kind::Devcache);
  EXPECT_EQ(kind(t.path("plain/target")), std::nullopt);
}

// The list tests look at size and path alone, so the other two fields stay neutral.
disk::FileEntry entry(std::uint64_t size, const char* path) { return {size, path, std::nullopt, false}; }

TEST(PushTop, KeepsTheLargest) {
  std::vector<disk::FileEntry> list;
  disk::push_top(list, entry(5, "/a"), 2);
  disk::push_top(list, entry(3, "/b"), 2);
  disk::push_top(list, entry(3, "/c"), 2);  // equal to the smallest: dropped
  // Read through largest_first, as the order inside the list is not something to rely on; the list
  // itself stays usable for the next push.
  auto held = disk::largest_first(list);
  ASSERT_EQ(held.size(), 2u);
  EXPECT_EQ(held[1].path, "/b");
  disk::push_top(list, entry(4, "/d"), 2);  // displaces the 3
  held = disk::largest_first(list);
  EXPECT_EQ(held[0].size, 5u);
  EXPECT_EQ(held[1].path, "/d");
}

// Each limit belongs to the slot it opens: 2'678'399 is still slot 0 and 2'678'400 is slot 1. The
// limits are 31, 183, 366, 731 and 1827 times 86'400. A negative age, from a time in the future,
// falls in slot 0, and the last slot has no upper end.
TEST(AgeSlot, LimitsOfTheCounters) {
  const std::pair<std::int64_t, std::size_t> cases[] = {
      {-100, 0},       {0, 0},          {2'678'399, 0},  {2'678'400, 1},   {15'811'199, 1},  {15'811'200, 2},
      {31'622'400, 3}, {63'158'399, 3}, {63'158'400, 4}, {157'852'799, 4}, {157'852'800, 5},
  };
  for (auto [age, slot] : cases) EXPECT_EQ(disk::age_slot(age), slot) << age;
}

// Different spellings of one folder must give one key, or lookups would miss it. A key that is no
// path, such as "::computador", passes through unchanged.
TEST(Paths, KeysComparedByComponent) {
  const std::pair<const char*, const char*> cases[] = {
      {"/a/b/", "/a/b"}, {"/a//b", "/a/b"}, {"/a/./b", "/a/b"},
      {"/", "/"},        {"//", "/"},       {"::computador", "::computador"},
  };
  for (auto [in, out] : cases) EXPECT_EQ(disk::normalize(in), out) << in;
  EXPECT_TRUE(disk::lies_under("/Users/x", "/Users"));
  // A plain prefix test would accept this one; the match has to end at a separator.
  EXPECT_FALSE(disk::lies_under("/Usersx", "/Users"));
  EXPECT_EQ(disk::join("/", "a"), "/a");
  EXPECT_EQ(disk::join("/a/", "b"), "/a/b");
  EXPECT_EQ(disk::parent_of("/a"), "/");
  // The root is not its own parent, so a climb through parents can stop at the empty text.
  EXPECT_EQ(disk::parent_of("/"), "");
}

// The unit is chosen from the bytes before rounding, so 999'999'999 reads "1000 MB" and one byte
// more "1.0 GB". Megabytes are rounded to whole numbers, with the exact half of 2'500'000 going to
// the even 2.
TEST(ProgressText, SizesAndDetail) {
  const std::pair<std::uint64_t, const char*> cases[] = {
      {0, "0 MB"},
      {2'500'000, "2 MB"},
      {4'400'000, "4 MB"},
      {999'999'999, "1000 MB"},
      {1'000'000'000, "1.0 GB"},
      {2'345'678'901, "2.3 GB"},
  };
  for (auto [bytes, text] : cases) EXPECT_EQ(disk::scan_size_text(bytes), text) << bytes;
  EXPECT_EQ(disk::scan_progress_detail(4'400'000, "/Users/x/Documents"), "4 MB · /Users/x/Documents");
}

TEST(ComputerScan, ExclusionsKeepHome) {
  auto ex = disk::computer_excludes(std::string("/home/u"));
  for (const char* p : {"/dev", "/proc", "/sys", "/run", "/System/Volumes", "/Volumes",
                        "/home/u/Library/CloudStorage", "/home/u/Library/Mobile Documents"})
    EXPECT_NE(std::find(ex.begin(), ex.end(), p), ex.end()) << p;
  // Excluding /home would drop the user's own files from the scan; only the cloud folders inside
  // the home are left out.
  EXPECT_EQ(std::find(ex.begin(), ex.end(), "/home"), ex.end());
  // Without a home there is nothing to build the cloud folders' paths from.
  EXPECT_TRUE(disk::cloud_excludes(std::nullopt).empty());
}

}  // namespace
