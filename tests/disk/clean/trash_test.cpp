// Moving to the freedesktop Trash and emptying it, against this binary's own HOME, with
// trash-list (trash-cli) as the independent reader of the Trash.
#include "disk/clean/trash.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <set>
#include <sstream>

#include "disk/clean/clean_support.hpp"

namespace {

using clean_test::exists_here;
using clean_test::TempTree;
namespace fs = std::filesystem;

std::string home_trash() { return clean_test::test_home() + "/.local/share/Trash"; }

using clean_test::read;

// trash-list's lines ("<date> <time> <original path>"), without the dates.
std::vector<std::string> listed() {
  std::istringstream in(clean_test::run("trash-list 2>/dev/null"));
  std::vector<std::string> out;
  for (std::string line; std::getline(in, line);)
    if (line.size() > 20) out.push_back(line.substr(20));
  std::sort(out.begin(), out.end());
  return out;
}

void empty_home_trash() {
  std::error_code ec;
  fs::remove_all(home_trash(), ec);
}

util::Json trash(clean_test::Surface& s, const std::vector<std::string>& paths) {
  auto a = s.call("disk_trash", {{"paths", paths}, {"confirmed", true}});
  EXPECT_TRUE(a.ok) << a.json;
  return a.ok ? util::Json::parse(a.json) : util::Json();
}

TEST(DiskTrash, MovesToTheHomeTrashByTheLayout) {
  empty_home_trash();
  TempTree t;
  const std::string a = t.write("one/same", std::string(1500, 'a'));
  const std::string b = t.write("two/same", std::string(2500, 'b'));  // the name clashes in files/
  const std::string target = t.write("target", "the target stays");
  const std::string link = t.link("link", target);
  clean_test::Surface s;
  // The files' blocks; the link's own (a short one holds none), never its target's.
  using clean_test::allocated;
  const std::uint64_t blocks = allocated(a) + allocated(b) + std::min(allocated(link), target.size());

  auto r = trash(s, {a, b, link});
  EXPECT_EQ(r.dump(), util::Json({{"freed", blocks},
                                  {"done", 3},
                                  {"needsAdmin", util::Json::array()},
                                  {"errors", util::Json::array()},
                                  {"freedApprox", false}})
                          .dump());
  EXPECT_FALSE(exists_here(a));
  EXPECT_FALSE(exists_here(b));
  EXPECT_FALSE(exists_here(link));
  EXPECT_EQ(read(target), "the target stays");

  // files/ holds each item under a unique name, info/ one .trashinfo per item naming its place.
  std::set<std::string> files, infos, expected_infos;
  for (const auto& e : fs::directory_iterator(home_trash() + "/files")) files.insert(e.path().filename());
  for (const auto& e : fs::directory_iterator(home_trash() + "/info")) infos.insert(e.path().filename());
  EXPECT_EQ(files.size(), 3u);
  for (const std::string& f : files) expected_infos.insert(f + ".trashinfo");
  EXPECT_EQ(infos, expected_infos);
  EXPECT_TRUE(fs::is_symlink(home_trash() + "/files/link"));  // moved as a link
  EXPECT_EQ(fs::read_symlink(home_trash() + "/files/link"), target);
  const std::string info = read(home_trash() + "/info/link.trashinfo");
  EXPECT_TRUE(info.starts_with("[Trash Info]\nPath=" + link + "\nDeletionDate=")) << info;

  std::vector<std::string> expected = {a, b, link};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(listed(), expected);

  auto rows = s.log();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].action, "disco-para-lixo");
  EXPECT_TRUE(rows[0].ok);
  EXPECT_EQ(rows[0].freed, static_cast<std::int64_t>(blocks));
  EXPECT_EQ(rows[0].detail, "3 itens para o Lixo · 0 MB · 0 precisam de administrador");
}

// An item taken back out of the Trash goes to its old place with its record gone, and never
// over what stands there now: then it stays in the Trash and the error says where.
TEST(DiskTrash, PutBackNeverReplaces) {
  empty_home_trash();
  TempTree t;
  for (bool taken : {false, true}) {
    SCOPED_TRACE(taken ? "its place taken meanwhile" : "its place free");
    const std::string f = t.write("f", "moved");
    disk::CleanResult result;
    std::optional<disk::Trashed> moved = disk::trash_move(f, f, result);
    ASSERT_TRUE(moved) << ::testing::PrintToString(result.errors);
    const std::string in_trash = home_trash() + "/files/f";
    ASSERT_TRUE(exists_here(in_trash));
    if (taken) t.write("f", "new");
    auto back = disk::put_back(*moved);
    EXPECT_EQ(back.has_value(), !taken);
    EXPECT_EQ(read(f), taken ? "new" : "moved");
    EXPECT_EQ(exists_here(in_trash), taken);
    EXPECT_EQ(exists_here(home_trash() + "/info/f.trashinfo"), taken);
    if (taken) {
      EXPECT_TRUE(back.error().text().starts_with("está em " + in_trash + ": ")) << back.error().text();
      empty_home_trash();
      fs::remove(f);
    }
  }
}

TEST(DiskTrash, NonUtf8NameThroughTheScan) {
  empty_home_trash();
  TempTree t;
  const std::string real = t.write("d/caf\xe9.txt", "latin-1 name");
  t.write("d/other", "x");
  clean_test::Surface s;
  ASSERT_TRUE(s.call("disk_scan", {{"root", t.at("d")}}).ok);

  auto r = trash(s, {t.at("d/caf\xEF\xBF\xBD.txt")});
  EXPECT_EQ(r["done"], 1);
  EXPECT_FALSE(exists_here(real));
  EXPECT_TRUE(exists_here(home_trash() + "/files/caf\xe9.txt"));
  // The layout keeps the original bytes, percent-encoded.
  EXPECT_NE(read(home_trash() + "/info/caf\xe9.txt.trashinfo").find("caf%E9.txt"), std::string::npos);
}

TEST(DiskTrash, RefusalsAndGonePathsAreLinesAndTheLogSaysSo) {
  empty_home_trash();
  TempTree t;
  t.link("to_etc", "/etc");
  clean_test::Surface s;
  auto r =
      trash(s, {"/usr/bin/ls", t.at("gone"), t.at("to_etc/passwd"), "relative/x", t.at("x\xEF\xBF\xBD")});
  EXPECT_EQ(r["done"], 0);
  EXPECT_EQ(r["freed"], 0);
  EXPECT_EQ(r["errors"].dump(),
            util::Json({"/usr/bin/ls: protegido (ficheiros do sistema)", t.at("gone") + ": já não existe",
                        t.at("to_etc/passwd") + ": protegido (ficheiros do sistema)",
                        "relative/x: protegido (caminho relativo)",
                        t.at("x\xEF\xBF\xBD") + " não corresponde a nenhum item da última análise"})
                .dump());
  EXPECT_TRUE(exists_here("/etc/passwd"));
  auto rows = s.log();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_FALSE(rows[0].ok);
  EXPECT_EQ(rows[0].detail, "0 itens para o Lixo · 0 MB · 0 precisam de administrador");

  auto none = s.call("disk_trash", {{"paths", util::Json::array()}, {"confirmed", true}});
  EXPECT_EQ(none.json, R"({"freed":0,"done":0,"needsAdmin":[],"errors":[],"freedApprox":false})");
  EXPECT_EQ(s.log().size(), 2u);
}

// An immutable file cannot be moved even by root: the system's refusal ("Operation not
// permitted") sends it to the administrator's list, not to the errors.
TEST(DiskTrash, RefusalByPermissionNeedsTheAdministrator) {
  empty_home_trash();
  TempTree t;
  const std::string f = t.write("immutable", "x");
  ASSERT_EQ(clean_test::run("chattr +i '" + f + "' && echo ok"), "ok\n");
  clean_test::Surface s;
  auto r = trash(s, {f});
  clean_test::run("chattr -i '" + f + "'");
  EXPECT_EQ(r.dump(), util::Json({{"freed", 0},
                                  {"done", 0},
                                  {"needsAdmin", {f}},
                                  {"errors", util::Json::array()},
                                  {"freedApprox", false}})
                          .dump());
  EXPECT_TRUE(exists_here(f));
  EXPECT_EQ(s.log().at(0).detail, "0 itens para o Lixo · 0 MB · 1 precisam de administrador");
}

TEST(DiskTrash, AnotherVolumeHasItsOwnTrashAndMemoryVolumesNone) {
  empty_home_trash();
  TempTree t;
  t.mkdir("usb");
  clean_test::Mount usb("ext4", t.at("usb"));
  const std::string on_usb = t.write("usb/photo.jpg", std::string(4000, 'p'));
  t.mkdir("ram");
  clean_test::Mount ram("tmpfs", t.at("ram"));
  const std::string on_ram = t.write("ram/scratch", "x");
  clean_test::Surface s;
  const std::uint64_t blocks = clean_test::allocated(on_usb);

  auto r = trash(s, {on_usb, on_ram});
  EXPECT_EQ(r["done"], 1);
  EXPECT_EQ(r["freed"], blocks);
  const std::string uid = std::to_string(::getuid());
  EXPECT_TRUE(exists_here(t.at("usb/.Trash-" + uid + "/files/photo.jpg")));
  EXPECT_NE(read(t.at("usb/.Trash-" + uid + "/info/photo.jpg.trashinfo")).find("Path=photo.jpg"),
            std::string::npos);  // relative to the volume's top, as the layout asks there
  ASSERT_EQ(r["errors"].size(), 1u);
  EXPECT_TRUE(r["errors"][0].get<std::string>().starts_with(on_ram + ": moving to the Trash failed: "));
  EXPECT_TRUE(exists_here(on_ram));  // never deleted in place of a move
  EXPECT_FALSE(exists_here(t.at("ram/.Trash-" + uid)));
  EXPECT_EQ(listed(), std::vector<std::string>{on_usb});
}

TEST(DiskEmptyTrash, EmptiesHomeAndVolumeTrashes) {
  empty_home_trash();
  TempTree t;
  t.mkdir("usb");
  clean_test::Mount usb("ext4", t.at("usb"));
  const std::string outside = t.write("outside/precious", "keep");
  clean_test::Surface s;
  trash(s, {t.write("usb/a", "a"), t.write("home_side/b", "b"), t.link("home_side/l", outside)});
  t.write("home_side/tree/x/y", "deep");
  trash(s, {t.at("home_side/tree")});
  ASSERT_EQ(listed().size(), 4u);

  EXPECT_EQ(s.call("disk_empty_trash", {{"confirmed", false}}).json,
            app_test::error_json("a ação precisa de confirmação"));
  ASSERT_EQ(listed().size(), 4u);
  auto a = s.call("disk_empty_trash", {{"confirmed", true}});
  EXPECT_TRUE(a.ok) << a.json;
  EXPECT_EQ(a.json, "null");
  EXPECT_TRUE(listed().empty());
  EXPECT_TRUE(fs::is_empty(home_trash() + "/files"));
  EXPECT_TRUE(fs::is_empty(home_trash() + "/info"));
  EXPECT_TRUE(fs::is_empty(t.at("usb/.Trash-" + std::to_string(::getuid()) + "/files")));
  EXPECT_EQ(read(outside), "keep");  // the link in the Trash went, not its target
  auto rows = s.log();
  ASSERT_FALSE(rows.empty());
  EXPECT_EQ(rows[0].action, "lixo-esvaziado");
  EXPECT_EQ(rows[0].detail, "Lixo do sistema esvaziado");
  EXPECT_TRUE(rows[0].ok);
}

// A mount inside the Trash (a bind of a folder kept elsewhere) is left whole, never emptied.
TEST(DiskEmptyTrash, NeverEntersAMount) {
  empty_home_trash();
  TempTree t;
  const std::string outside = t.write("outside/precious", "keep");
  clean_test::Surface s;
  t.write("tree/x", "x");
  trash(s, {t.at("tree"), t.write("other", "o")});
  const std::string view = home_trash() + "/files/tree/view";
  clean_test::Mount bind("bind:" + t.at("outside"), view);
  auto a = s.call("disk_empty_trash", {{"confirmed", true}});
  EXPECT_EQ(a.json, app_test::error_json("o sistema recusou esvaziar o Lixo: " + view +
                                         ": ponto de montagem, deixado inteiro"));
  EXPECT_EQ(read(outside), "keep");
  EXPECT_EQ(read(view + "/precious"), "keep");
  EXPECT_FALSE(exists_here(home_trash() + "/files/tree/x"));
  // What stays is still the Trash's, with its record; the rest went with theirs.
  EXPECT_EQ(listed(), std::vector<std::string>{t.at("tree")});
  EXPECT_TRUE(exists_here(home_trash() + "/info/tree.trashinfo"));
  EXPECT_FALSE(exists_here(home_trash() + "/files/other"));
  EXPECT_FALSE(exists_here(home_trash() + "/info/other.trashinfo"));
}

// A home Trash that is a link to a folder of the user's: GIO moves items into that folder, so
// emptying the Trash empties it (it answered done and left every item there).
TEST(DiskEmptyTrash, AHomeTrashThatIsALinkIsEmptied) {
  empty_home_trash();
  TempTree t;
  const std::string real = t.mkdir("trash_elsewhere");
  fs::create_directories(fs::path(home_trash()).parent_path());
  fs::create_directory_symlink(real, home_trash());
  clean_test::Surface s;
  const std::string f = t.write("f", "x");
  trash(s, {f});
  ASSERT_TRUE(exists_here(real + "/files/f"));
  auto a = s.call("disk_empty_trash", {{"confirmed", true}});
  EXPECT_EQ(a.json, "null");
  EXPECT_FALSE(exists_here(real + "/files/f"));
  EXPECT_FALSE(exists_here(real + "/info/f.trashinfo"));
  EXPECT_TRUE(fs::is_symlink(home_trash()));  // the link itself stays
  empty_home_trash();
}

TEST(DiskTrash, NeedsConfirmation) {
  TempTree t;
  const std::string f = t.write("f", "x");
  clean_test::Surface s;
  for (const char* name : {"disk_trash", "disk_admin_delete"})
    EXPECT_EQ(s.call(name, {{"paths", {f}}, {"confirmed", false}}).json,
              app_test::error_json("a ação precisa de confirmação"));
  EXPECT_TRUE(exists_here(f));
  EXPECT_TRUE(s.log().empty());
}

}  // namespace
