// disk_admin_delete through stand-ins for pkexec: the prompt accepted (the real helper runs as
// root), dismissed, refused, a partial failure, and a run that deletes nothing.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include "disk/clean_support.hpp"

namespace {

using clean_test::exists_here;
using clean_test::TempTree;

// A pkexec stand-in with this body, chosen through the elevation setting.
class Elevate {
 public:
  // The body is the whole behaviour of the prompt: it gets the command to elevate as "$@", and its
  // exit status is what the caller sees as pkexec's.
  Elevate(const TempTree& t, const std::string& body) {
    // The script lies inside the test's own tree, so t has to outlive this object; the tests
    // declare t first.
    std::string path = t.write("pkexec-stub", "#!/bin/sh\n" + body + "\n");
    ::chmod(path.c_str(), 0755);
    ::setenv("MOLVARA_ELEVATE", path.c_str(), 1);
    ::setenv("MOLVARA_ADMIN_HELPER", MOLVARA_TEST_HELPER, 1);
  }
  // The environment belongs to the whole process, so a stub left set would reach the tests that
  // run after this one.
  ~Elevate() {
    ::unsetenv("MOLVARA_ELEVATE");
    ::unsetenv("MOLVARA_ADMIN_HELPER");
  }
};

// exec replaces the shell with the real helper, which keeps the stub's stdin, stdout and stderr
// and hands its exit status straight back.
constexpr const char* kAccept = "exec \"$@\"";

// Sends the request already confirmed, so a test sees what the deletion does, not a demand for
// confirmation.
app_test::Answer admin_delete(clean_test::Surface& s, const std::vector<std::string>& paths) {
  return s.call("disk_admin_delete", {{"paths", paths}, {"confirmed", true}});
}

TEST(DiskAdminDelete, AcceptedPromptDeletesAndCountsWhatWent) {
  TempTree t;
  // Spaces, both kinds of quote and a backslash in one name: it must reach the helper unchanged,
  // or the file would survive and the counts below would differ.
  const std::string quoted = t.write("it's \"odd\" \\ name", std::string(1200, 'q'));
  const std::string dir = t.mkdir("folder");
  t.write("folder/a", std::string(800, 'a'));
  Elevate e(t, kAccept);
  clean_test::Surface s;
  // Two paths that can go, one that is missing and one under a protected folder, to show how each
  // is answered.
  auto a = admin_delete(s, {quoted, dir, t.at("never_existed"), "/usr/lib/molvara-no-such"});
  ASSERT_TRUE(a.ok) << a.json;
  // 1200 bytes of the file and 800 inside the folder make 2000. The folder counts as one item
  // whatever it holds, so done is 2. The missing path adds neither an item nor an error line.
  EXPECT_EQ(a.json, util::Json({{"freed", 2000},
                                {"done", 2},
                                {"needsAdmin", util::Json::array()},
                                {"errors", {"/usr/lib/molvara-no-such: protegido (ficheiros do sistema)"}}})
                        .dump());
  EXPECT_FALSE(exists_here(quoted));
  EXPECT_FALSE(exists_here(dir));
  auto rows = s.log();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].action, "disco-admin");
  // The answer is ok, yet the row is not: one path got an error line.
  EXPECT_FALSE(rows[0].ok);
  EXPECT_EQ(rows[0].freed, 2000);
  EXPECT_EQ(rows[0].detail, "2 itens apagados como administrador · 0 MB");
}

TEST(DiskAdminDelete, FailedRuns) {
  // One way for the prompt to fail: the stub's body, the error text and code expected, and whether
  // the run leaves a log row.
  struct Case {
    const char* name;
    std::string stub;
    std::string error;
    bool logged;
    std::string code;
  };
  // pkexec exits with 126 when the user dismisses the dialog and with 127 when authorization is
  // refused. Only the first is a cancellation with its own code; the second passes on what the
  // stub wrote to stderr.
  const Case cases[] = {
      {"dismissed", "exit 126", "cancelado: a senha de administrador não foi dada", false, "cancelled"},
      {"refused", "echo 'Error executing command as another user: Not authorized' >&2; exit 127",
       "o sistema recusou: Error executing command as another user: Not authorized", true, ""},
  };
  for (const Case& c : cases) {
    // Each case gets a fresh tree, stub and surface, so the row count below belongs to that case
    // alone.
    TempTree t;
    const std::string f = t.write("f", "x");
    Elevate e(t, c.stub);
    clean_test::Surface s;
    auto a = admin_delete(s, {f});
    EXPECT_FALSE(a.ok) << c.name;
    EXPECT_EQ(a.json, app_test::error_json(c.error)) << c.name;
    EXPECT_EQ(a.code, c.code) << c.name;
    EXPECT_TRUE(exists_here(f)) << c.name;
    auto rows = s.log();
    // Fatal when the count is wrong, because rows[0] is read next.
    ASSERT_EQ(rows.size(), c.logged ? 1u : 0u) << c.name;
    if (c.logged) {
      EXPECT_FALSE(rows[0].ok);
      EXPECT_EQ(rows[0].detail, "0 itens apagados como administrador · 0 MB");
    }
  }
}

TEST(DiskAdminDelete, PartialFailureStillLogsWhatWent) {
  TempTree t;
  const std::string gone = t.write("gone", std::string(3000, 'g'));
  t.write("stuck/file", std::string(500, 's'));
  t.mkdir("stuck/mnt");
  // A separate file system inside the target, which the helper does not cross; the folders above
  // it therefore cannot go either. Declared after t, it is destroyed before the tree.
  clean_test::Mount other("tmpfs", t.at("stuck/mnt"));
  Elevate e(t, kAccept);
  clean_test::Surface s;
  auto a = admin_delete(s, {gone, t.at("stuck")});
  EXPECT_FALSE(a.ok);
  // One target that stays turns the whole answer into an error, though the other target is already
  // gone. The log row is then the only place that tells of the 3000 bytes.
  EXPECT_EQ(a.json, app_test::error_json("o sistema recusou: " + t.at("stuck/mnt") +
                                         ": noutro sistema de ficheiros; não foi apagado"));
  EXPECT_FALSE(exists_here(gone));
  EXPECT_TRUE(exists_here(t.at("stuck/mnt")));
  auto rows = s.log();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_FALSE(rows[0].ok);
  EXPECT_EQ(rows[0].freed, 3000);  // the survivor's bytes are not counted
  EXPECT_EQ(rows[0].detail, "1 itens apagados como administrador · 0 MB");
}

TEST(DiskAdminDelete, SuccessThatLeftTargetsInPlace) {
  TempTree t;
  const std::string a1 = t.write("a", std::string(10, 'a'));
  const std::string b1 = t.write("b", std::string(20, 'b'));
  // The stub reads its input to the end, reports success and deletes nothing. The answer must
  // therefore come from looking at the targets afterwards, not from the exit status.
  Elevate e(t, "cat >/dev/null; exit 0");
  clean_test::Surface s;
  auto a = admin_delete(s, {a1, b1});
  ASSERT_TRUE(a.ok) << a.json;
  EXPECT_EQ(a.json, util::Json({{"freed", 0},
                                {"done", 0},
                                {"needsAdmin", util::Json::array()},
                                {"errors",
                                 {a1 + ": não foi possível apagar (proteção do sistema)",
                                  b1 + ": não foi possível apagar (proteção do sistema)"}}})
                        .dump());
  EXPECT_EQ(s.log().at(0).detail, "0 itens apagados como administrador · 0 MB");
}

TEST(DiskAdminDelete, NothingToDeleteAsksForNoPassword) {
  TempTree t;
  // The marker file appears only if the stub is started, which makes a password prompt visible to
  // the test.
  Elevate e(t, "touch " + t.at("asked") + "; exit 0");
  clean_test::Surface s;
  // Both paths are turned down before elevation, so there is nothing left to ask a password for;
  // the attempt is still logged, as not ok.
  auto a = admin_delete(s, {"/", "/etc"});
  ASSERT_TRUE(a.ok) << a.json;
  EXPECT_EQ(util::Json::parse(a.json)["errors"].size(), 2u);
  EXPECT_FALSE(exists_here(t.at("asked")));
  auto rows = s.log();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_FALSE(rows[0].ok);
  EXPECT_EQ(rows[0].detail, "0 itens apagados como administrador · 0 MB");
}

TEST(RelaunchAsAdmin, AlwaysRefuses) {
  clean_test::Surface s;
  EXPECT_EQ(s.call("relaunch_as_admin").json,
            app_test::error_json("no Linux, o Molvara pede a senha de administrador só quando é preciso"));
}

}  // namespace
