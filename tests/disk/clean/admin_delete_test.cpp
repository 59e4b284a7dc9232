// disk_admin_delete through stand-ins for pkexec: the prompt accepted (the real helper runs as
// root), dismissed, refused, a partial failure, a run that deletes nothing, and a helper that
// root must not run.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>

#include "disk/clean/clean_support.hpp"

namespace {

using clean_test::exists_here;
using clean_test::TempTree;
namespace fs = std::filesystem;

using clean_test::Elevate;
using clean_test::kAccept;

// The confirmation is always given, so what differs between the tests is the paths and the stub
// that stands in for the prompt.
app_test::Answer admin_delete(clean_test::Surface& s, const std::vector<std::string>& paths) {
  return s.call("disk_admin_delete", {{"paths", paths}, {"confirmed", true}});
}

// Covers a mixed request: an awkward file name, a folder with content, a missing path and a
// protected one. The first two go and the others each get a line.
TEST(DiskAdminDelete, AcceptedPromptDeletesAndCountsWhatWent) {
  TempTree t;
  const std::string quoted = t.write("it's \"odd\" \\ name", std::string(1200, 'q'));
  const std::string dir = t.mkdir("folder");
  t.write("folder/a", std::string(800, 'a'));
  Elevate e(t, kAccept);
  clean_test::Surface s;
  // Taken while both targets still exist. It adds up allocated space, so the expected figure
  // follows the file system's block size instead of the 1200 and 800 bytes written.
  const std::uint64_t blocks = clean_test::allocated(quoted) + clean_test::allocated(dir);
  auto a = admin_delete(s, {quoted, dir, t.at("never_existed"), "/usr/lib/molvara-no-such"});
  ASSERT_TRUE(a.ok) << a.json;
  // The comparison is on the dumped text, so a field added to the answer breaks it. The missing
  // path has a line here and comes before the protected one, as in the request.
  EXPECT_EQ(a.json, util::Json({{"freed", blocks},
                                {"done", 2},
                                {"needsAdmin", util::Json::array()},
                                {"errors",
                                 {t.at("never_existed") + ": já não existe",
                                  "/usr/lib/molvara-no-such: protegido (ficheiros do sistema)"}},
                                {"freedApprox", false}})
                        .dump());
  EXPECT_FALSE(exists_here(quoted));
  EXPECT_FALSE(exists_here(dir));
  auto rows = s.log();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].action, "disco-admin");
  // Two items went, but the run also has error lines, and that is enough for a row that is not ok.
  EXPECT_FALSE(rows[0].ok);
  EXPECT_EQ(rows[0].freed, static_cast<std::int64_t>(blocks));
  EXPECT_EQ(rows[0].detail, "2 itens apagados como administrador · 0 MB");
}

TEST(DiskAdminDelete, FailedRuns) {
  // Pairs a stub with what the user is told and what is recorded; name only labels the failure
  // messages.
  struct Case {
    const char* name;
    std::string stub;
    std::string error;
    bool logged;
    std::string code;
  };
  // With 126, pkexec's status for a dismissed dialog, the answer has the code "cancelled" and no
  // row is written. With 127, its status for a refusal, the code is empty, the stderr text follows
  // the prefix and a row is written.
  const Case cases[] = {
      {"dismissed", "exit 126", "cancelado: a senha de administrador não foi dada", false, "cancelled"},
      {"refused", "echo 'Error executing command as another user: Not authorized' >&2; exit 127",
       "o sistema recusou: Error executing command as another user: Not authorized", true, ""},
  };
  for (const Case& c : cases) {
    TempTree t;
    const std::string f = t.write("f", "x");
    Elevate e(t, c.stub);
    clean_test::Surface s;
    auto a = admin_delete(s, {f});
    EXPECT_FALSE(a.ok) << c.name;
    EXPECT_EQ(a.json, app_test::error_json(c.error)) << c.name;
    EXPECT_EQ(a.code, c.code) << c.name;
    // However the prompt fails, the target must still be there.
    EXPECT_TRUE(exists_here(f)) << c.name;
    auto rows = s.log();
    ASSERT_EQ(rows.size(), c.logged ? 1u : 0u) << c.name;
    if (c.logged) {
      EXPECT_FALSE(rows[0].ok);
      EXPECT_EQ(rows[0].detail, "0 itens apagados como administrador · 0 MB");
    }
  }
}

// A file of several names frees its bytes only when its last name goes, by either clean.
TEST(DiskAdminDelete, AHardLinkedFileCountsOnceItsLastNameGoes) {
  // Where the second name of the file lies relative to what is deleted, and whether the deletion
  // gives its blocks back.
  struct Case {
    const char* name;
    const char* target;  // relative; "folder" holds f, and g is another name of f
    const char* link_at;
    bool frees;
  };
  // A file's blocks return to the disk when its last name goes. In the first case both names go
  // together and the blocks count once, not twice; in the other two outside/g still holds the
  // data, so one item is done and 0 bytes are freed.
  const Case cases[] = {
      {"both names inside the folder", "folder", "folder/g", true},
      {"another name outside the folder", "folder", "outside/g", false},
      {"the file itself, another name left", "folder/f", "outside/g", false},
  };
  // Both commands run through the same table, so their accounting cannot drift apart. Each pair
  // builds a new tree, because the run before it deleted the target.
  for (const char* command : {"disk_trash", "disk_admin_delete"})
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(command) + ": " + c.name);
      TempTree t;
      const std::string f = t.write("folder/f", std::string(5000, 'f'));
      t.mkdir("outside");
      // A hard link, not a symbolic one: both names are equal and share one set of blocks. The
      // folder "outside" is made first because the link may go there.
      ASSERT_EQ(::link(f.c_str(), t.at(c.link_at).c_str()), 0);
      // Read before the command runs, while the name f still exists.
      const std::uint64_t blocks = clean_test::allocated(f);
      Elevate e(t, kAccept);
      clean_test::Surface s;
      auto a = s.call(command, {{"paths", {t.at(c.target)}}, {"confirmed", true}});
      ASSERT_TRUE(a.ok) << a.json;
      auto j = util::Json::parse(a.json);
      EXPECT_EQ(j["done"], 1) << a.json;
      EXPECT_EQ(j["freed"], c.frees ? blocks : 0);
      EXPECT_FALSE(exists_here(t.at(c.target)));
      // Where a name was left outside, the content must still be readable through it in full.
      if (std::string(c.link_at).starts_with("outside")) {
        EXPECT_EQ(clean_test::read(t.at(c.link_at)), std::string(5000, 'f'));
      }
    }
}

// The figures come from the helper's report: what it removed, also of a target it could not
// remove whole (a mount inside is left as it is).
TEST(DiskAdminDelete, PartialFailureIsALineAndCountsWhatWent) {
  TempTree t;
  const std::string gone = t.write("gone", std::string(3000, 'g'));
  t.write("stuck/file", std::string(500, 's'));
  t.mkdir("stuck/mnt");
  // A tmpfs mounted below the target stops the helper there; the file written next lies on that
  // mount and shows whether it was entered.
  clean_test::Mount other("tmpfs", t.at("stuck/mnt"));
  t.write("stuck/mnt/kept", "x");
  Elevate e(t, kAccept);
  clean_test::Surface s;
  // stuck/file is counted although its folder survives: the helper removes what it can around the
  // mount, and those blocks are really freed.
  const std::uint64_t blocks = clean_test::allocated(gone) + clean_test::allocated(t.at("stuck/file"));
  auto a = admin_delete(s, {gone, t.at("stuck")});
  ASSERT_TRUE(a.ok) << a.json;
  // done is 1 because only "gone" went whole, while freed holds the blocks of both files. The line
  // names the target asked for and then the mount that kept it. The answer as a whole stays ok.
  EXPECT_EQ(a.json, util::Json({{"freed", blocks},
                                {"done", 1},
                                {"needsAdmin", util::Json::array()},
                                {"errors",
                                 {t.at("stuck") + ": não foi possível apagar: " + t.at("stuck/mnt") +
                                  ": ponto de montagem, deixado inteiro"}},
                                {"freedApprox", false}})
                        .dump());
  EXPECT_FALSE(exists_here(gone));
  EXPECT_FALSE(exists_here(t.at("stuck/file")));
  // The file on the mount proves that its content was left alone, not only its folder.
  EXPECT_TRUE(exists_here(t.at("stuck/mnt/kept")));
  auto rows = s.log();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_FALSE(rows[0].ok);
  EXPECT_EQ(rows[0].freed, static_cast<std::int64_t>(blocks));
  EXPECT_EQ(rows[0].detail, "1 itens apagados como administrador · 0 MB");
}

TEST(DiskAdminDelete, SuccessThatLeftTargetsInPlace) {
  TempTree t;
  const std::string a1 = t.write("a", std::string(10, 'a'));
  const std::string b1 = t.write("b", std::string(20, 'b'));
  // Takes the request from stdin and claims success without starting the helper, so no report of
  // removed items comes back.
  Elevate e(t, "cat >/dev/null; exit 0");
  clean_test::Surface s;
  auto a = admin_delete(s, {a1, b1});
  ASSERT_TRUE(a.ok) << a.json;
  // With both files still in place, each gets a line, and nothing is counted as done or freed in
  // spite of exit status 0.
  EXPECT_EQ(a.json, util::Json({{"freed", 0},
                                {"done", 0},
                                {"needsAdmin", util::Json::array()},
                                {"errors",
                                 {a1 + ": não foi possível apagar (proteção do sistema)",
                                  b1 + ": não foi possível apagar (proteção do sistema)"}},
                                {"freedApprox", false}})
                        .dump());
  EXPECT_EQ(s.log().at(0).detail, "0 itens apagados como administrador · 0 MB");
}

TEST(DiskAdminDelete, NothingToDeleteAsksForNoPassword) {
  TempTree t;
  // Starting the stub would create "asked", so the check below can tell whether a prompt was
  // shown.
  Elevate e(t, "touch " + t.at("asked") + "; exit 0");
  clean_test::Surface s;
  auto a = admin_delete(s, {"/", "/etc"});
  ASSERT_TRUE(a.ok) << a.json;
  // One line for each path; their wording is not compared here.
  EXPECT_EQ(util::Json::parse(a.json)["errors"].size(), 2u);
  EXPECT_FALSE(exists_here(t.at("asked")));
  auto rows = s.log();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_FALSE(rows[0].ok);
  EXPECT_EQ(rows[0].detail, "0 itens apagados como administrador · 0 MB");
}

// The helper says "absent" of a target its walk cannot reach; one still there was not deleted.
TEST(DiskAdminDelete, AbsentButStillThereIsALine) {
  // A change made between the check of the paths and the helper's own walk, with the lines
  // expected and the files that must survive it.
  struct Case {
    const char* name;
    std::string swap;  // the stand-in's shell line before the helper runs; T is the tree
    std::vector<std::string> errors;
    std::vector<std::string> stays;
  };
  // In the first case bob/junk becomes a link to alice, so bob/junk/cache would now lead to
  // alice/cache. Neither her file nor the moved original may go, and the line says the path
  // changed. In the second the target is truly gone, so the line says it no longer exists.
  const Case cases[] = {
      {"a link swapped into the parent after the check",
       "mv T/bob/junk T/bob/junk.old && ln -s T/alice T/bob/junk",
       {"T/bob/junk/cache mudou desde a verificação; nada foi apagado"},
       {"alice/cache/precious", "bob/junk.old/cache/tmp"}},
      {"the target deleted after the check",
       "rm -r T/bob/junk/cache",
       {"T/bob/junk/cache: já não existe"},
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempTree t;
    // Puts the tree's root in place of each T that a slash follows, so "T/bob" becomes the root
    // and "/bob". The search goes on after the inserted root, so a "T/" inside the root itself is
    // not replaced again.
    auto in_tree = [&t](std::string text) {
      for (std::size_t at = 0; (at = text.find("T/", at)) != std::string::npos; at += t.root().size())
        text.replace(at, 1, t.root());
      return text;
    };
    t.write("alice/cache/precious", "alice's");
    t.write("bob/junk/cache/tmp", "bob's");
    // The stub runs after the program has checked the paths and before the real helper starts,
    // which places the swap exactly between the two.
    Elevate e(t, in_tree(c.swap) + "; exec \"$@\"");
    clean_test::Surface s;
    auto a = admin_delete(s, {t.at("bob/junk/cache")});
    ASSERT_TRUE(a.ok) << a.json;
    std::vector<std::string> errors;
    for (const std::string& line : c.errors) errors.push_back(in_tree(line));
    // Neither case counts an item or bytes: the helper deleted nothing, even where the target is
    // gone.
    EXPECT_EQ(a.json, util::Json({{"freed", 0},
                                  {"done", 0},
                                  {"needsAdmin", util::Json::array()},
                                  {"errors", errors},
                                  {"freedApprox", false}})
                          .dump());
    for (const std::string& rel : c.stays) EXPECT_TRUE(exists_here(t.at(rel))) << rel;
    auto rows = s.log();
    ASSERT_EQ(rows.size(), 1u);
    // Ties the row to the answer: ok only without error lines. Both cases have one, so both rows
    // are not ok.
    EXPECT_EQ(rows[0].ok, errors.empty());
  }
}

// pkexec runs the very file the helper-location check judged, not a link that may be changed.
TEST(DiskAdminDelete, RunsTheHelperItChecked) {
  // A copy of the helper that passes the ownership and permission checks, so what this test
  // observes is only which path gets run.
  const std::string helper = clean_test::trusted_helper(MOLVARA_TEST_HELPER);
  TempTree t;
  const std::string f = t.write("f", "x");
  // The helper is configured through the link "h". The stub writes its first argument, the program
  // it was told to run, to "ran" and then runs it.
  Elevate e(t, "printf %s \"$1\" >" + t.at("ran") + "; exec \"$@\"", t.link("h", helper));
  clean_test::Surface s;
  ASSERT_TRUE(admin_delete(s, {f}).ok);
  // The recorded path is the file behind the link. printf adds no newline, so the text can be
  // compared as it is.
  EXPECT_EQ(clean_test::run("cat " + t.at("ran")), helper);
  EXPECT_FALSE(exists_here(f));
}

// Root runs only a helper that no one but root could have put or changed there.
TEST(DiskAdminDelete, RefusesAHelperOthersCouldChange) {
  const std::string helper = clean_test::trusted_helper(MOLVARA_TEST_HELPER);
  // Each case puts the helper somewhere unsuitable and gives the reason expected after the path in
  // the message.
  struct Case {
    const char* name;
    std::function<std::string(const TempTree&)> place;  // the helper's path
    std::string why;
  };
  // Each case spoils one property: the folder's write permission, the file's group write
  // permission or the file's owner. The copies start from an accepted helper, so the refusal comes
  // from that one change.
  const Case cases[] = {
      {"a folder anyone may write",
       [&](const TempTree& t) {
         // The helper itself is not altered here; whoever can write to the folder could replace
         // it, so the folder alone is reason enough.
         fs::copy_file(helper, t.mkdir("open") + "/h");
         ::chmod(t.at("open").c_str(), 0777);
         return t.at("open/h");
       },
       " pode ser alterado por outros utilizadores"},
      {"a helper its group may write",
       [&](const TempTree& t) {
         // Mode 0775 differs from the accepted 0755 only by the group's write bit.
         fs::copy_file(helper, t.at("h"));
         ::chmod(t.at("h").c_str(), 0775);
         return t.at("h");
       },
       " pode ser alterado por outros utilizadores"},
      {"a helper owned by another user",
       [&](const TempTree& t) {
         fs::copy_file(helper, t.at("h"));
         ::chmod(t.at("h").c_str(), 0755);
         // Giving the file away needs root, hence the check: if the chown failed, the helper would
         // still be root's and the case would prove nothing.
         EXPECT_EQ(::chown(t.at("h").c_str(), 65534, 65534), 0);
         return t.at("h");
       },
       " não pertence ao root"},
  };
  for (const Case& c : cases) {
    TempTree t;
    ::chmod(t.root().c_str(), 0755);
    const std::string f = t.write("f", "x");
    const std::string at = c.place(t);
    // The stub would run the helper after leaving its marker, so a missed refusal shows both in
    // "asked" and in the deleted file.
    Elevate e(t, "touch " + t.at("asked") + "; exec \"$@\"", at);
    clean_test::Surface s;
    auto a = admin_delete(s, {f});
    EXPECT_FALSE(a.ok) << c.name;
    // The message names what is at fault, which is the folder in the first case and the helper
    // file in the others. The first two share a reason, so the path is needed to tell them apart.
    const std::string culprit = c.why.starts_with(" pode") && at.ends_with("open/h") ? t.at("open") : at;
    EXPECT_EQ(a.json,
              app_test::error_json("o auxiliar de administrador não é de confiança (" + culprit + c.why +
                                   "); instale o programa (cmake --install) para apagar como administrador"))
        << c.name;
    // The refusal comes before the prompt: no password is asked for, the target stays and no row
    // is written.
    EXPECT_FALSE(exists_here(t.at("asked"))) << c.name;
    EXPECT_TRUE(exists_here(f)) << c.name;
    EXPECT_TRUE(s.log().empty()) << c.name;
  }
}

// This command never elevates the program itself; it answers with a fixed error, since elevation
// happens per deletion.
TEST(RelaunchAsAdmin, AlwaysRefuses) {
  clean_test::Surface s;
  EXPECT_EQ(s.call("relaunch_as_admin").json,
            app_test::error_json("no Linux, o Molvara pede a senha de administrador só quando é preciso"));
}

}  // namespace
