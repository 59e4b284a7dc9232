// A clean started from the duplicates list, by both deletions: it names the copy it keeps, and
// nothing of a group goes when that copy is no longer the one the search read, or when the
// request would leave no copy at all; a copy to remove that changed since the search stays.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <functional>

#include "disk/clean/clean_support.hpp"

namespace {

using clean_test::exists_here;
using clean_test::TempTree;
namespace fs = std::filesystem;

// A row of the table: `before` runs between the search and the clean, `paths` and `keep` go into
// the request, and `tail` or `changed` decide which of `paths` must survive and with what error
// line.
struct Case {
  const char* name;
  std::function<void(const TempTree&)> before = nullptr;  // done to the tree after the search
  std::vector<std::string> paths;                         // relative
  std::vector<std::string> keep;
  // The word "kept" is a marker, not a message: the loop swaps it for the text from
  // `kept_changed`.
  std::string tail;                       // every path's line; empty: the paths go
  std::vector<std::string> changed = {};  // with no tail: these stay, with a line, the others go
};

// Each text follows the absolute path of a refused file. This one is also expected when only a and
// b are named and c would remain, because a is the copy `keep` names.
const std::string kWhole = ": o pedido apaga todas as cópias do grupo; nada do grupo foi apagado";
const std::string kChanged = ": mudou desde a procura de duplicados; não foi apagado";

TEST(DupClean, NeverTakesTheLastCopy) {
  const std::string data = clean_test::random_bytes(1'200'000, 21);
  // The message holds the absolute path of a, known only once the row's tree exists, so it is
  // built inside the loop.
  auto kept_changed = [](const TempTree& t) {
    return ": a cópia que fica (" + t.at("a") + ") já não é a da procura; nada do grupo foi apagado";
  };
  const Case cases[] = {
      {"the extra copies go", nullptr, {"b", "c"}, {"a"}, ""},
      {"the kept copy deleted", [](const TempTree& t) { fs::remove(t.at("a")); }, {"b", "c"}, {"a"}, "kept"},
      {"the kept copy changed, same size",
       [](const TempTree& t) {
         std::fstream f(t.at("a"), std::ios::in | std::ios::out | std::ios::binary);
         // Opening for both reading and writing does not truncate, and 700'000 lies inside the
         // 1'200'000 bytes, so the size alone cannot show the change.
         f.seekp(700'000);
         f.put('!');
       },
       {"b", "c"},
       {"a"},
       "kept"},
      {"the kept copy replaced by a hard link to another file",
       [&data](const TempTree& t) {
         // Comparing contents would find nothing wrong here; only the file's identity differs. The
         // old name is removed first because link() fails on an existing one.
         const std::string other = t.write("elsewhere/other", data);  // same bytes, another file
         fs::remove(t.at("a"));
         ASSERT_EQ(::link(other.c_str(), t.at("a").c_str()), 0);
       },
       {"b", "c"},
       {"a"},
       "kept"},
      {"a copy to remove replaced by another file (an editor's save)",
       [](const TempTree& t) {
         t.write("b.new", clean_test::random_bytes(1'200'000, 24));
         // The rename puts a different file of equal size under the name b. Only b stays: c is
         // still removed, as the kept copy is untouched.
         fs::rename(t.at("b.new"), t.at("b"));
       },
       {"b", "c"},
       {"a"},
       "",
       {"b"}},
      {"a copy to remove rewritten in place, same size",
       [](const TempTree& t) {
         // Here b remains the same file with the same length; only its contents and times tell.
         std::fstream f(t.at("b"), std::ios::in | std::ios::out | std::ios::binary);
         f.seekp(900'000);
         f.put('!');
       },
       {"b", "c"},
       {"a"},
       "",
       {"b"}},
      {"every copy named", nullptr, {"a", "b", "c"}, {"a"}, kWhole},
      {"the kept copy named among those to go", nullptr, {"a", "b"}, {"a"}, kWhole},
      {"no kept copy named for the group",
       nullptr,
       {"b"},
       {},
       ": o pedido não diz que cópia do grupo fica; nada do grupo foi apagado"},
      {"a path the search did not group",
       nullptr,
       {"lone"},
       {"a"},
       ": não está na última procura de duplicados; nada foi apagado"},
  };
  // Both commands must give the same answers, each row on a fresh tree since a clean removes
  // files.
  for (const char* command : {"disk_trash", "disk_admin_delete"}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(command) + ": " + c.name);
      TempTree t;
      for (const char* name : {"a", "b", "c"}) t.write(name, data);
      // No other file has this size, so it is scanned but belongs to no group.
      t.write("lone", clean_test::random_bytes(1'300'000, 22));
      clean_test::Elevate e(t, clean_test::kAccept);
      clean_test::Surface s;
      // The order matters: the search works on the last scan, and the clean is held against the
      // last search, so `before` must come after both.
      ASSERT_TRUE(s.call("disk_scan", {{"root", t.root()}}).ok);
      auto found = s.call("disk_duplicates", {{"minSize", 1'000'000u}});
      ASSERT_EQ(util::Json::parse(found.json).size(), 1u) << found.json;
      if (c.before) c.before(t);
      // Read after `before`, since one row removes a itself; the last check then asks only that
      // the clean left a as it was.
      const bool kept_there = exists_here(t.at("a"));

      std::vector<std::string> paths, keep;
      for (const std::string& p : c.paths) paths.push_back(t.at(p));
      for (const std::string& k : c.keep) keep.push_back(t.at(k));
      auto a = s.call(command, {{"paths", paths}, {"keep", keep}, {"confirmed", true}});
      ASSERT_TRUE(a.ok) << a.json;
      auto j = util::Json::parse(a.json);
      const std::string tail = c.tail == "kept" ? kept_changed(t) : c.tail;
      // A tail means the whole request was refused, so every path stays; otherwise only those in
      // `changed` do.
      auto stays = [&](const std::string& rel) {
        return !tail.empty() || std::ranges::find(c.changed, rel) != c.changed.end();
      };
      std::vector<std::string> lines;
      for (const std::string& p : c.paths)
        if (stays(p)) lines.push_back(t.at(p) + (tail.empty() ? kChanged : tail));
      // The lines must match in the order of the request. With b and c asked and b changed, there
      // is one line and done is 2 - 1 = 1.
      EXPECT_EQ(j["errors"], util::Json(lines));
      EXPECT_EQ(j["done"], paths.size() - lines.size());
      for (const std::string& p : c.paths) EXPECT_EQ(exists_here(t.at(p)), stays(p)) << p;
      EXPECT_EQ(exists_here(t.at("a")), kept_there);
    }
  }
}

// The scan walks the Trash too, so a copy there may be grouped; it is no copy that stays, since
// emptying the Trash takes it.
TEST(DupClean, AKeptCopyInTheTrashIsNoCopyThatStays) {
  const std::string data = clean_test::random_bytes(1'150'000, 25);
  const std::string home = clean_test::test_home();
  for (const char* command : {"disk_trash", "disk_admin_delete"}) {
    SCOPED_TRACE(command);
    TempTree t;
    clean_test::Elevate e(t, clean_test::kAccept);
    const std::string copy = home + "/Videos/film.mkv", trashed = home + "/.local/share/Trash/files/film.mkv";
    const std::string info = home + "/.local/share/Trash/info/film.mkv.trashinfo";
    for (const std::string& p : {copy, trashed, info}) {
      fs::create_directories(fs::path(p).parent_path());
      std::ofstream(p, std::ios::binary) << (p == info ? "[Trash Info]\nPath=" + copy + "\n" : data);
    }
    clean_test::Surface s;
    ASSERT_TRUE(s.call("disk_scan", {{"root", home}}).ok);
    ASSERT_TRUE(s.call("disk_duplicates", {{"minSize", 1'000'000u}}).ok);
    // Neither file changed since the search, so the refusal comes only from where the kept copy
    // lies.
    auto a = s.call(command, {{"paths", {copy}}, {"keep", {trashed}}, {"confirmed", true}});
    ASSERT_TRUE(a.ok) << a.json;
    auto j = util::Json::parse(a.json);
    EXPECT_EQ(j["done"], 0);
    EXPECT_EQ(j["errors"], util::Json({copy + ": a cópia que fica (" + trashed +
                                       ") está no Lixo, que se esvazia; nada do grupo foi apagado"}));
    // Compared inside EXPECT_TRUE so that a mismatch does not print over a megabyte of bytes.
    EXPECT_TRUE(clean_test::read(copy) == data);
    // Both rounds use the same paths under the home, so these go before the next command starts.
    for (const std::string& p : {copy, trashed, info}) fs::remove(p);
  }
}

// Without `keep` a clean is an ordinary one: what the user picked goes.
TEST(DupClean, AnOrdinaryCleanNamesNoKeptCopy) {
  TempTree t;
  const std::string data = clean_test::random_bytes(1'100'000, 23);
  for (const char* name : {"a", "b"}) t.write(name, data);
  clean_test::Surface s;
  ASSERT_TRUE(s.call("disk_scan", {{"root", t.root()}}).ok);
  ASSERT_TRUE(s.call("disk_duplicates", {{"minSize", 1'000'000u}}).ok);
  // Null is not the same as an empty list: the table above expects `keep` as {} to be refused for
  // a grouped file, while null lets b go although the search grouped it with a.
  auto a = s.call("disk_trash", {{"paths", {t.at("b")}}, {"keep", nullptr}, {"confirmed", true}});
  ASSERT_TRUE(a.ok) << a.json;
  EXPECT_EQ(util::Json::parse(a.json)["done"], 1);
  EXPECT_FALSE(exists_here(t.at("b")));
}

}  // namespace
