// The five disk commands through the command table, as the interface calls them.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "app/app_test_support.hpp"
#include "app/command_table.hpp"
#include "app/dispatcher.hpp"
#include "disk/tree_fixture.hpp"

namespace {

using app_test::call;
using app_test::error_json;
using util::Json;

struct DiskCommands : ::testing::Test {
  DiskCommands() { state.paths.home_dir = t.root; }
  Json ok(const std::string& name, const Json& args) {
    app_test::Answer a = call(dispatcher, name, args);
    EXPECT_TRUE(a.ok) << name << ": " << a.json;
    return a.ok ? Json::parse(a.json) : Json();
  }
  std::string error(const std::string& name, const Json& args) {
    app_test::Answer a = call(dispatcher, name, args);
    EXPECT_FALSE(a.ok) << name;
    return a.json;
  }
  std::vector<Json> progress() {
    std::lock_guard l(desktop.mutex);
    std::vector<Json> out;
    for (auto& [name, payload] : desktop.events)
      if (name == "progress") out.push_back(payload);
    return out;
  }

  disk_test::TempTree t;
  app::AppState state;
  app_test::RecordingDesktop desktop;
  app::Dispatcher dispatcher{app::command_table(), state, desktop};
};

TEST_F(DiskCommands, BeforeAnyScan) {
  EXPECT_EQ(error("disk_children", {{"path", "/"}}), error_json("analise uma pasta primeiro"));
  EXPECT_EQ(error("disk_node", {{"path", "/"}}), error_json("analise uma pasta primeiro"));
  Json volumes = ok("disk_volumes", Json::object());
  ASSERT_FALSE(volumes.empty());
  EXPECT_EQ(volumes[0]["name"], "Disco do sistema");
  EXPECT_EQ(volumes.back()["name"], "Pasta pessoal");
}

TEST_F(DiskCommands, ScanThenBrowse) {
  t.file("a/x.bin", 5);
  t.file("f1", 5);
  t.file("f2", 5);
  ::symlink("/usr/bin/env", t.path("link").c_str());
  Json report = ok("disk_scan", {{"root", t.root + "/"}});
  EXPECT_EQ(report["root"], t.root + "/");
  EXPECT_EQ(report["totalFiles"], 3);
  // Equal sizes: the folder first, then the files in listing order; the link is not listed.
  ASSERT_EQ(report["children"].size(), 3u);
  EXPECT_EQ(report["children"][0]["path"], t.path("a"));
  EXPECT_EQ(report["children"][0]["hasChildren"], true);
  EXPECT_EQ(report["children"][1]["files"], 1);
  EXPECT_EQ(report["children"][1]["hasChildren"], false);
  auto events = progress();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].dump(), R"({"job":"disk","account":null,"stage":"fim","done":1,"total":1,"detail":"","last":true})");

  Json kids = ok("disk_children", {{"path", t.root + "//"}});
  EXPECT_EQ(kids, report["children"]);
  Json node = ok("disk_node", {{"path", t.path("a/")}});
  EXPECT_EQ(node["path"], t.path("a/"));
  EXPECT_EQ(node["name"], "a");
  EXPECT_EQ(node["size"], 5);
  EXPECT_EQ(node["hasChildren"], true);
  EXPECT_EQ(error("disk_node", {{"path", t.path("nowhere")}}),
            error_json(t.path("nowhere") + " não foi analisada"));
  EXPECT_TRUE(ok("disk_children", {{"path", t.path("nowhere")}}).empty());

  // A link to a folder names that folder.
  ::symlink(t.path("a").c_str(), t.path("alias").c_str());
  EXPECT_EQ(ok("disk_scan", {{"root", t.path("alias")}})["totalFiles"], 1);
  EXPECT_EQ(ok("disk_scan", {{"root", t.root}})["totalFiles"], 3);
  desktop.events.clear();

  // Refused scans leave the index as it was and send nothing.
  for (const std::string& bad : {t.path("f1"), t.path("missing"), std::string()})
    EXPECT_EQ(error("disk_scan", {{"root", bad}}), error_json(bad + " não é uma pasta"));
  EXPECT_TRUE(progress().empty());
  EXPECT_EQ(ok("disk_node", {{"path", t.root}})["files"], 3);
}

TEST_F(DiskCommands, BrokenNamesResolveToTheirBytes) {
  t.file("ok/\xff.bin", 11);   // one name whose text is "\uFFFD.bin" in folder ok
  t.file("two/\xfe.bin", 12);  // two names with the same text in folder two
  t.file("two/\xfd.bin", 13);
  t.file("sub\xff/inner.bin", 14);  // a folder with a broken name
  ok("disk_scan", {{"root", t.root}});
  const std::string fffd = "\xEF\xBF\xBD";
  // The folder's text stands for one folder of the scan: browsing it reads the real one.
  Json kids = ok("disk_children", {{"path", t.path("sub" + fffd)}});
  ASSERT_EQ(kids.size(), 1u);
  EXPECT_EQ(kids[0]["size"], 14);
  EXPECT_EQ(ok("disk_node", {{"path", t.path("sub" + fffd)}})["size"], 14);
  // A text that stands for two entries, or none, is refused; never used as a path.
  std::string two = error("disk_children", {{"path", t.path("two/" + fffd + ".bin")}});
  EXPECT_NE(two.find("mais do que um item"), std::string::npos) << two;
  std::string none = error("disk_node", {{"path", t.path("gone" + fffd)}});
  EXPECT_NE(none.find("nenhum item"), std::string::npos) << none;
}

TEST_F(DiskCommands, ProgressAndTheSlot) {
  for (int d = 0; d < 3; ++d)
    for (int i = 0; i < 2000; ++i) t.file("d" + std::to_string(d) + "/" + std::to_string(i), 1);
  Json report = ok("disk_scan", {{"root", t.root}});
  EXPECT_EQ(report["totalFiles"], 6000);
  auto events = progress();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0]["stage"], "a ler");
  EXPECT_EQ(events[0]["done"], 5000);
  EXPECT_EQ(events[0]["total"], 0);
  EXPECT_TRUE(events[0]["detail"].get<std::string>().starts_with("0 MB · " + t.root + "/d"));
  EXPECT_EQ(events[1]["stage"], "fim");
  // While another job holds the slot a scan is refused, and the kept index stays.
  state.busy->store(true);
  EXPECT_EQ(error("disk_scan", {{"root", t.path("d0")}}),
            error_json("já há uma operação em curso; aguarde ou cancele"));
  state.busy->store(false);
  EXPECT_EQ(ok("disk_node", {{"path", t.root}})["files"], 6000);
}

TEST_F(DiskCommands, CancelledComputerScanAnswersWhatItCounted) {
  app_test::Pending scan(dispatcher, "disk_scan_computer", {{"includeExternal", false}});
  // The job clears the flag as it starts: cancel until the answer comes.
  while (!scan.ready()) {
    ok("cancel_job", Json::object());
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  app_test::Answer a = scan.get();
  ASSERT_TRUE(a.ok) << a.json;
  Json report = Json::parse(a.json);
  EXPECT_EQ(report["root"], "/");
  EXPECT_FALSE(state.busy->load());
  // The partial index is kept and browsable; "/proc" and "/sys" are never walked.
  Json kids = ok("disk_children", {{"path", "/"}});
  for (const Json& k : kids) {
    EXPECT_NE(k["path"], "/proc");
    EXPECT_NE(k["path"], "/sys");
  }
  EXPECT_EQ(progress().back()["stage"], "fim");
}

}  // namespace
