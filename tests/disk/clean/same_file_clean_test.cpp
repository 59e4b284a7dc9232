// A duplicate clean never leaves a group without a copy that reads as the search read it: not
// when the two copies are one file seen through a FUSE view of its folder (their devices
// differ), not when two cleans that keep each other's copy are sent together. Both deletions,
// through the command surface, as root.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <thread>

#include "disk/clean/clean_support.hpp"
#include "disk/clean/duplicates.hpp"

namespace {

using clean_test::exists_here;
using clean_test::read;
using clean_test::TempTree;
namespace fs = std::filesystem;

const std::string kSameFile =
    ": a cópia que fica deixou de existir quando a outra saiu: são o mesmo ficheiro; nada foi apagado";
const std::string kCleanRunning = "já há uma limpeza em curso: espere que termine";

// The names in a folder other than the Trash folders GIO may make there.
std::vector<std::string> names_in(const std::string& folder) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(folder))
    if (!e.path().filename().string().starts_with(".Trash")) out.push_back(e.path().filename());
  std::ranges::sort(out);
  return out;
}

TEST(SameFileClean, AViewOfTheKeptCopyIsNeverTakenForAnother) {
  const std::string data = clean_test::random_bytes(1'200'000, 31);
  const std::string other = clean_test::random_bytes(1'100'000, 32);
  for (const char* command : {"disk_trash", "disk_admin_delete"})
    for (bool keep_view : {false, true}) {
      SCOPED_TRACE(std::string(command) + (keep_view ? ", the view's path kept" : ", the real path kept"));
      TempTree t;
      const std::string real = t.write("real/x", data);
      // A genuine group beside it: the clean goes on with it.
      const std::string y1 = t.write("real/y1", other), y2 = t.write("real/y2", other);
      const std::uint64_t blocks = clean_test::allocated(y2);
      clean_test::FuseView v(t.at("real"), t.at("view"));
      ASSERT_TRUE(v.ok());
      const std::string view = t.at("view/x");
      clean_test::Elevate e(t, clean_test::kAccept);
      clean_test::Surface s;
      std::vector<disk::DupGroup> groups = clean_test::search({real, view, y1, y2});
      ASSERT_EQ(groups.size(), 2u) << "the view's copy is grouped with the real one";
      s.state.dups->replace(std::make_shared<const std::vector<disk::DupGroup>>(std::move(groups)));

      const std::string kept = keep_view ? view : real, extra = keep_view ? real : view;
      auto a = s.call(command, {{"paths", {extra, y2}}, {"keep", {kept, y1}}, {"confirmed", true}});
      ASSERT_TRUE(a.ok) << a.json;
      auto j = util::Json::parse(a.json);
      EXPECT_EQ(j["errors"], util::Json({extra + kSameFile}));
      EXPECT_EQ(j["done"], 1);
      EXPECT_EQ(j["freed"], blocks);
      EXPECT_TRUE(read(real) == data) << "the only copy is back, byte for byte";
      EXPECT_EQ(names_in(t.at("real")), (std::vector<std::string>{"x", "y1"})) << "nothing left aside";
      EXPECT_TRUE(read(y1) == other);
    }
}

// Two cleans sent at once, one keeping a and removing b, the other keeping b and removing a.
// An overlay whose lower folder holds the copy keeps showing that very file under the kept
// path once the copy has moved (the overlay holds on to it): the move is seen on the kept copy
// itself, and the copy comes back.
TEST(SameFileClean, AnOverlayOfTheCopysFolderIsTheSameFile) {
  const std::string data = clean_test::random_bytes(1'200'000, 33);
  for (const char* command : {"disk_trash", "disk_admin_delete"}) {
    SCOPED_TRACE(command);
    TempTree t;
    const std::string real = t.write("real/x", data);
    t.mkdir("upper");
    t.mkdir("work");
    clean_test::Mount v(clean_test::overlay(t.at("real"), t.at("upper"), t.at("work")), t.at("view"));
    ASSERT_TRUE(v.ok());
    const std::string view = t.at("view/x");
    clean_test::Elevate e(t, clean_test::kAccept);
    clean_test::Surface s;
    ASSERT_EQ(clean_test::search_into(s, {real, view}), 1u);
    auto a = s.call(command, {{"paths", {real}}, {"keep", {view}}, {"confirmed", true}});
    ASSERT_TRUE(a.ok) << a.json;
    auto j = util::Json::parse(a.json);
    EXPECT_EQ(j["errors"], util::Json({real + kSameFile}));
    EXPECT_EQ(j["done"], 0);
    EXPECT_TRUE(read(real) == data) << "the only copy is back, byte for byte";
    EXPECT_EQ(names_in(t.at("real")), std::vector<std::string>{"x"}) << "nothing left aside";
  }
}

TEST(SameFileClean, CrossedCleansLeaveOneCopy) {
  const std::string data = clean_test::random_bytes(1'150'000, 33);
  for (const char* command : {"disk_trash", "disk_admin_delete"}) {
    SCOPED_TRACE(command);
    TempTree t;
    const std::string a = t.write("a", data), b = t.write("b", data);
    clean_test::Elevate e(t, clean_test::kAccept);
    clean_test::Surface s;
    ASSERT_TRUE(s.call("disk_scan", {{"root", t.root()}}).ok);
    ASSERT_TRUE(s.call("disk_duplicates", {{"minSize", 1'000'000u}}).ok);
    app_test::Pending first(*s.dispatcher, command, {{"paths", {b}}, {"keep", {a}}, {"confirmed", true}});
    app_test::Pending second(*s.dispatcher, command, {{"paths", {a}}, {"keep", {b}}, {"confirmed", true}});
    std::uint64_t done = 0;
    for (app_test::Pending* p : {&first, &second}) {
      app_test::Answer r = p->get();
      // Refused while the other runs, or run after it and refused on its own check.
      if (!r.ok) {
        EXPECT_EQ(r.json, app_test::error_json(kCleanRunning));
        continue;
      }
      done += util::Json::parse(r.json)["done"].get<std::uint64_t>();
    }
    EXPECT_EQ(done, 1u);
    EXPECT_NE(exists_here(a), exists_here(b));
    EXPECT_TRUE(read(exists_here(a) ? a : b) == data);
  }
}

// While a clean runs (here held at the password prompt), every other clean is refused at once
// and touches nothing; once it ends, the next one runs.
TEST(SameFileClean, OneCleanAtATime) {
  TempTree t;
  const std::string f = t.write("f", "asked for"), g = t.write("g", "picked meanwhile");
  const std::string started = t.at("started"), gate = t.at("gate");
  clean_test::Elevate e(
      t, "touch " + started + "; while [ ! -e " + gate + " ]; do sleep 0.02; done; exec \"$@\"");
  clean_test::Surface s;
  app_test::Pending held(*s.dispatcher, "disk_admin_delete", {{"paths", {f}}, {"confirmed", true}});
  for (int i = 0; i < 500 && !exists_here(started); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ASSERT_TRUE(exists_here(started));

  const util::Json picked = {{"paths", {g}}, {"confirmed", true}};
  for (const auto& [name, args] : {std::pair{"disk_trash", picked}, std::pair{"disk_admin_delete", picked},
                                   std::pair{"disk_empty_trash", util::Json{{"confirmed", true}}}})
    EXPECT_EQ(s.call(name, args).json, app_test::error_json(kCleanRunning)) << name;
  EXPECT_TRUE(exists_here(g));

  std::ofstream(gate).put('x');
  app_test::Answer r = held.get();
  ASSERT_TRUE(r.ok) << r.json;
  EXPECT_EQ(util::Json::parse(r.json)["done"], 1);
  EXPECT_FALSE(exists_here(f));
  auto next = s.call("disk_trash", picked);
  ASSERT_TRUE(next.ok) << next.json;
  EXPECT_EQ(util::Json::parse(next.json)["done"], 1);
}

}  // namespace
