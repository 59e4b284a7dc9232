// The administrator helper run directly, as root, on temporary trees in a private mount
// namespace: it deletes what the program checked and nothing else, however the tree changed
// after the check, and says what became of each target.
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <functional>

#include "disk/clean/admin_delete.hpp"
#include "disk/clean/clean_support.hpp"
#include "disk/clean/hash_file.hpp"
#include "disk/clean/protection.hpp"

namespace {

using clean_test::exists_here;
using clean_test::read;
using clean_test::TempTree;
namespace fs = std::filesystem;

// Every mount of this binary (and of the helper it starts) stays inside its own namespace.
struct PrivateMounts : ::testing::Environment {
  void SetUp() override {
    // The order matters: a new namespace starts with the propagation settings of the old one, so
    // shared mounts would still pass changes on to the system. Marking the whole tree private
    // stops that, and must be done inside the new namespace.
    ASSERT_EQ(::unshare(CLONE_NEWNS), 0) << "the tests run as root";
    ASSERT_EQ(::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr), 0);
  }
};
// Registered before main runs; the variable exists only to make the call happen. GoogleTest takes
// ownership of the environment.
[[maybe_unused]] auto* const private_mounts = ::testing::AddGlobalTestEnvironment(new PrivateMounts);

// What a check found at `path`, taken as it stands (no link resolved, no rule applied): the
// helper must be safe whatever it is handed.
disk::Checked as_found(const std::string& path) {
  // The parent is read with stat, which follows links, and the target with lstat, which does not.
  // For link/cache, with `link` pointing to `real`, the parent's id is that of `real` while the
  // path still goes through `link`.
  struct stat parent {
  }, target{};
  EXPECT_EQ(::stat(fs::path(path).parent_path().c_str(), &parent), 0) << path;
  EXPECT_EQ(::lstat(path.c_str(), &target), 0) << path;
  return {path, disk::id_of(parent), disk::id_of(target)};
}

disk::Checked checked(const std::string& path) {
  auto c = disk::check_target(path, disk::user_home());
  EXPECT_TRUE(c) << path << ": " << (c ? "" : c.error().reason);
  // A refused check is recorded as a failure and an empty value is returned, so this is only for
  // targets the program is expected to accept.
  return c ? *c : disk::Checked{};
}

// Runs the helper itself (through env, which adds nothing to its command line).
disk::HelperRun helper(const disk::AdminRequest& request) {
  auto run = disk::run_helper({"/usr/bin/env", MOLVARA_TEST_HELPER}, request);
  EXPECT_TRUE(run) << run.error().text();
  // After a failed start the caller gets a run with no reports, and its check of their number
  // fails.
  return run ? *run : disk::HelperRun{};
}

disk::AdminRequest request_of(const std::vector<disk::Checked>& targets) {
  disk::AdminRequest r;
  // No kept copy is named, so these are plain targets and not copies of a duplicate clean.
  for (const disk::Checked& c : targets) r.targets.push_back({c, std::nullopt});
  return r;
}

TEST(AdminHelper, DeletesNamesAShellWouldMangle) {
  TempTree t;
  // Names that a command line would split, expand or take for options. The newline and the bytes
  // that are not UTF-8 also show that the request and the reports keep names whole.
  const std::vector<std::string> names = {
      "with \"double\" quote", "back\\slash",      "it's", "two  spaces", "new\nline", "-rf", "--",
      "$(touch pwned)",        "non-utf8 \xff\xfe"};
  std::vector<std::string> paths;
  for (const std::string& n : names) paths.push_back(t.write("d/" + n, "x"));
  t.write("tree/a/b/c", "deep");
  // The folder is added last, so its report is the last one.
  paths.push_back(t.at("tree"));
  t.write("keep", "stays");
  std::vector<disk::Checked> targets;
  for (const std::string& p : paths) targets.push_back(checked(p));
  // Measured before the run, since the file is gone afterwards.
  const std::uint64_t deep = clean_test::allocated(t.at("tree/a/b/c"));

  auto run = helper(request_of(targets));
  EXPECT_EQ(run.exit_code, 0) << run.error_output;
  ASSERT_EQ(run.reports.size(), paths.size());
  for (std::size_t i = 0; i < paths.size(); ++i) {
    // The index is the target's position in the request and links each report to its path.
    EXPECT_EQ(run.reports[i].index, i);
    EXPECT_EQ(run.reports[i].outcome, disk::Outcome::Deleted) << paths[i] << run.reports[i].tail;
    EXPECT_FALSE(exists_here(paths[i])) << paths[i];
  }
  EXPECT_EQ(run.reports.back().bytes, deep);  // "deep": the blocks of the files removed
  EXPECT_TRUE(exists_here(t.at("keep")));
  // Had a shell expanded the name, the file would be in the target's folder or in the working
  // directory, so both are looked at.
  EXPECT_FALSE(exists_here(t.at("d/pwned")));
  EXPECT_FALSE(exists_here("pwned"));
}

// A tree that turns hostile between the program's check and the helper's run.
struct HostileCase {
  const char* name;
  std::function<std::string(const TempTree&)> build;           // returns the target
  bool as_found = false;                                       // the check resolves nothing
  std::function<void(const TempTree&)> after_check = nullptr;  // the swap
  disk::Outcome outcome;
  std::string tail;                // a part of the report's text
  std::vector<std::string> stays;  // relative to the tree
  std::vector<std::string> goes;
};

TEST(AdminHelper, DeletesOnlyWhatWasChecked) {
  // Kept outside the cases, so that the build functions can add mounts and the loop can undo them.
  std::vector<std::unique_ptr<clean_test::Mount>> mounts;
  auto mount = [&mounts](const std::string& kind, const std::string& point) {
    mounts.push_back(std::make_unique<clean_test::Mount>(kind, point));
  };
  const HostileCase cases[] = {
      {"a link swapped into the parent after the check",
       [](const TempTree& t) {
         t.write("alice/cache/precious", "alice's");
         t.write("bob/junk/cache/tmp", "bob's");
         return t.at("bob/junk/cache");
       },
       false,
       [](const TempTree& t) {
         // The real folder is moved aside to free its name for the link. The checked path now
         // leads to alice/cache, and a helper that followed links would delete her file.
         fs::rename(t.at("bob/junk"), t.at("bob/junk.old"));
         t.link("bob/junk", t.at("alice"));
       },
       disk::Outcome::Absent,
       "",
       {"alice/cache/precious", "bob/junk.old/cache/tmp", "bob/junk"},
       {}},
      {"a link as the parent from the start: the resolved target goes, the link stays",
       [](const TempTree& t) {
         // The program's check resolves the link, so the helper receives real/cache and never
         // meets the link.
         t.write("real/cache/x", "x");
         t.write("real/other", "y");
         t.link("link", t.at("real"));
         return t.at("link/cache");
       },
       false,
       nullptr,
       disk::Outcome::Deleted,
       "",
       {"real/other", "link"},
       {"real/cache"}},
      {"a link as the parent handed unresolved",
       [](const TempTree& t) {
         // The same layout as before, but the path is handed over with the link in it. The helper
         // does not walk through it and reports the target as absent.
         t.write("real/cache/x", "x");
         t.link("link", t.at("real"));
         return t.at("link/cache");
       },
       true,
       nullptr,
       disk::Outcome::Absent,
       "",
       {"real/cache/x"},
       {}},
      {"a bind mount inside the target",
       [&mount](const TempTree& t) {
         // The folder is visible both at `outside` and at victim/view, so deleting through the
         // mount would destroy files that are not part of the target. The rest of the target still
         // goes, and the outcome is Failed because the target as a whole remains.
         t.write("outside/precious", "keep me");
         t.write("victim/file", "x");
         mount("bind:" + t.at("outside"), t.mkdir("victim/view"));
         return t.at("victim");
       },
       false,
       nullptr,
       disk::Outcome::Failed,
       "victim/view: ponto de montagem, deixado inteiro",
       {"outside/precious", "victim/view/precious"},
       {"victim/file"}},
      {"a tmpfs inside the target",
       [&mount](const TempTree& t) {
         t.write("victim/file", "x");
         mount("tmpfs", t.mkdir("victim/deep/mnt"));
         // Written after the mount, so it lies on the tmpfs and not in the folder beneath it.
         t.write("victim/deep/mnt/on_other_volume", "x");
         return t.at("victim");
       },
       false,
       nullptr,
       disk::Outcome::Failed,
       "victim/deep/mnt: ponto de montagem, deixado inteiro",
       {"victim/deep/mnt/on_other_volume"},
       {"victim/file"}},
      {"a target on a bind of a protected folder",
       [&mount](const TempTree& t) {
         // /var/lib of this namespace only: a tmpfs, so nothing of the system's is at stake.
         mount("tmpfs", "/var/lib");
         fs::create_directories("/var/lib/victim");
         std::ofstream("/var/lib/victim/file") << "system's";
         // The target's path looks harmless, but it is the same folder as /var/lib/victim. It is
         // taken with as_found, since checked() would record the refusal of the program's own
         // rules as a failure.
         mount("bind:/var/lib", t.mkdir("chroot/lib"));
         return t.at("chroot/lib/victim");
       },
       true,
       nullptr,
       disk::Outcome::Refused,
       ": protegido (ficheiros do sistema)",
       {"chroot/lib/victim/file"},
       {}},
      {"a parent that is a file",
       [](const TempTree& t) {
         t.write("d/sub/x", "x");
         return t.at("d/sub/x");
       },
       false,
       [](const TempTree& t) {
         // The path can no longer be walked, because one of its folders is now a file; that counts
         // as absent and the new file stays.
         fs::remove_all(t.at("d/sub"));
         t.write("d/sub", "now a file");
       },
       disk::Outcome::Absent,
       "",
       {"d/sub"},
       {}},
      {"an unsearchable folder on the way",
       [](const TempTree& t) {
         // Root is not held back by the missing permissions, so the target is still found and
         // deleted. The mode is put back at the end of each round.
         t.write("locked/inner/x", "x");
         t.write("locked/other", "y");
         ::chmod(t.at("locked").c_str(), 0);
         return t.at("locked/inner");
       },
       false,
       nullptr,
       disk::Outcome::Deleted,
       "",
       {"locked/other"},
       {"locked/inner"}},
      {"a target replaced by another file with the same name",
       [](const TempTree& t) { return t.write("d/f", "checked"); },
       false,
       [](const TempTree& t) { fs::rename(t.write("d/f.new", "another"), t.at("d/f")); },
       disk::Outcome::Refused,
       " mudou desde a verificação; nada foi apagado",
       {"d/f"},
       {}},
      {"the parent replaced by another folder",
       [](const TempTree& t) { return t.write("d/f", "checked"); },
       false,
       [](const TempTree& t) {
         // The new file has the same path and name, but the ids of both parent and target differ
         // from those checked. Neither the old nor the new file may go.
         fs::rename(t.at("d"), t.at("d.old"));
         t.write("d/f", "another");
       },
       disk::Outcome::Refused,
       " mudou desde a verificação; nada foi apagado",
       {"d/f", "d.old/f"},
       {}},
  };
  for (const HostileCase& c : cases) {
    SCOPED_TRACE(c.name);
    TempTree t;
    const std::string target = c.build(t);
    const disk::Checked check = c.as_found ? as_found(target) : checked(target);
    // The swap has to fall between the check and the helper's run.
    if (c.after_check) c.after_check(t);
    auto run = helper(request_of({check}));
    // The exit code tells only that the request was handled: it is 0 for refused and failed
    // targets too, and the outcome is in the report.
    EXPECT_EQ(run.exit_code, 0) << run.error_output;
    ASSERT_EQ(run.reports.size(), 1u);
    EXPECT_EQ(run.reports[0].outcome, c.outcome) << run.reports[0].tail;
    // An empty `tail` is found in any text, so cases without a message pass this line.
    EXPECT_NE(run.reports[0].tail.find(c.tail), std::string::npos) << run.reports[0].tail;
    for (const std::string& rel : c.stays) EXPECT_TRUE(exists_here(t.at(rel))) << rel;
    for (const std::string& rel : c.goes) EXPECT_FALSE(exists_here(t.at(rel))) << rel;
    ::chmod(t.at("locked").c_str(), 0755);
    // Undone before `t` goes out of scope, because a folder in use as a mount point cannot be
    // removed.
    mounts.clear();
  }
}

TEST(AdminHelper, RefusesWhatTheRulesProtect) {
  TempTree t;
  t.mkdir("mnt");
  // Declared after the tree, so it is destroyed before it.
  clean_test::Mount m("tmpfs", t.at("mnt"));
  const std::string kept = t.write("a/kept", "x");
  // Any real id will do: the refusals below follow from the path, before the ids could matter.
  const disk::FileId some = as_found(kept).target;
  // Protected names that do not exist: a wrong verdict could not cost a system file.
  struct Case {
    std::string path;
    std::string tail;
  };
  const Case cases[] = {
      {"/usr/share/molvara-no-such-file", ": protegido (ficheiros do sistema)"},
      {t.at("a/../a/kept"), ": protegido (caminho com componentes vazias"},
      {t.root() + "//a/kept", ": protegido (caminho com componentes vazias"},
      {"relative/kept", ": protegido (caminho com componentes vazias"},
      {t.at("mnt"), ": protegido (ponto de montagem)"},
      {"/", ": protegido (raiz do disco)"},
  };
  for (const Case& c : cases) {
    // The mount point is the exception and gets its own ids, so that it is refused for being a
    // mount point and not for having changed.
    disk::Checked check = c.path == t.at("mnt") ? as_found(c.path) : disk::Checked{c.path, some, some};
    auto run = helper(request_of({check}));
    EXPECT_EQ(run.exit_code, 0) << c.path;
    ASSERT_EQ(run.reports.size(), 1u) << c.path;
    EXPECT_EQ(run.reports[0].outcome, disk::Outcome::Refused) << c.path;
    // Only the beginning is compared, as one of the messages goes on after the part given here.
    EXPECT_TRUE(run.reports[0].tail.starts_with(c.tail)) << c.path << ": " << run.reports[0].tail;
  }
  EXPECT_TRUE(exists_here(kept));
  EXPECT_TRUE(exists_here(t.at("mnt")));
}

// A home outside /home: the folder that holds it is the home's too, for the helper as for the
// program (the helper run directly takes HOME as the caller's home).
TEST(AdminHelper, RefusesAFolderThatHoldsTheHome) {
  TempTree t;
  const std::string home = t.write("data/ana/notes", "mine");
  // HOME is put back right after the run and before the assertions, so a failing ASSERT cannot
  // leave the wrong home to later tests.
  const std::string before = clean_test::test_home();
  ::setenv("HOME", t.at("data/ana").c_str(), 1);
  // The home is data/ana and the target is its parent, so deleting the target would take the home
  // with it.
  auto run = helper(request_of({as_found(t.at("data"))}));
  ::setenv("HOME", before.c_str(), 1);
  ASSERT_EQ(run.reports.size(), 1u);
  EXPECT_EQ(run.reports[0].outcome, disk::Outcome::Refused);
  EXPECT_EQ(run.reports[0].tail, ": protegido (a sua pasta pessoal)");
  EXPECT_EQ(read(home), "mine");
}

// The program's own check, as the user, before anything is handed to the helper.
TEST(AdminCheck, JudgesWhereTheTargetReallyIs) {
  TempTree t;
  // The first case goes through this link to a name that does not exist. It is still refused as a
  // system file, so the rule applies to the resolved place even when nothing is there.
  t.link("to_usr_share", "/usr/share");
  // A file below the bind is judged by the real folder it belongs to, while the bind itself is
  // refused as a mount point.
  clean_test::Mount etc("bind:/etc", t.mkdir("chroot/etc"));
  struct Case {
    std::string path;
    std::string reason;
  };
  const Case cases[] = {
      {t.at("to_usr_share/molvara-no-such-file"), "ficheiros do sistema"},
      {t.at("chroot/etc/passwd"), "ficheiros do sistema"},
      {t.at("chroot/etc"), "ponto de montagem"},
  };
  for (const Case& c : cases) {
    auto r = disk::check_target(c.path, disk::user_home());
    ASSERT_FALSE(r) << c.path;
    EXPECT_EQ(r.error().kind, disk::TargetError::Refused) << c.path;
    EXPECT_EQ(r.error().reason, c.reason) << c.path;
  }
  EXPECT_EQ(disk::deletion_refusal(t.at("chroot/etc/passwd")), "ficheiros do sistema");
}

// A target the user cannot see (inside a folder the user cannot search) is not counted as
// there: the check leaves it out instead of handing the helper something it never saw.
TEST(AdminCheck, WhatTheUserCannotSeeIsNotThere) {
  TempTree t;
  // The root of the tree is opened to everyone and only `private` is closed, so that folder alone
  // keeps the user out.
  t.write("private/secret", "x");
  ::chmod(t.root().c_str(), 0755);
  ::chmod(t.at("private").c_str(), 0700);
  // The check runs in a child, because giving up root cannot be undone and later tests need it.
  pid_t pid = ::fork();
  if (pid == 0) {
    // The group is changed first: once the user id is no longer root, the process may not change
    // its group. Exit code 3 sets a failure here apart from a wrong verdict, which is 1.
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(3);
    // An assertion failing in the child would not be counted by the parent, so the verdict travels
    // as the exit code. _exit also keeps the child from running the exit handlers it inherited.
    auto r = disk::check_target(t.at("private/secret"), std::nullopt);
    ::_exit(!r && r.error().kind == disk::TargetError::Unreachable ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

// The copies of a duplicate clean handed to the helper as a careless or hostile caller might:
// the helper itself keeps one copy of every group, whatever the request says.
TEST(AdminHelper, KeepsACopyOfEveryGroupWhateverTheRequestSays) {
  // Both contents have the same length, so only the digest can tell "e" from the others.
  const std::string data = clean_test::random_bytes(70'000, 41);
  const std::string other = clean_test::random_bytes(70'000, 42);
  using Outcome = disk::Outcome;
  struct Target {
    std::string rel;
    // A position in `kept`, which becomes the same position in the request's list.
    std::optional<std::size_t> keep;  // none: a plain target, unless `copy`
    bool copy = true;
  };
  struct Case {
    const char* name;
    std::vector<std::string> kept;  // relative
    std::vector<Target> targets;
    std::vector<Outcome> outcomes;
    std::vector<std::string> stay;
  };
  // In the third case b is to go because a is kept (position 0), and a is to go because b is kept
  // (position 1); obeying both would lose both, so both are refused. Where the kept file is
  // deleted as a plain target, or with its folder, the copy has to stay, even if it was listed
  // first. Only the last case removes two copies, with a remaining.
  const Case cases[] = {
      {"a copy that names no kept copy", {}, {{"b", std::nullopt}}, {Outcome::Refused}, {"a", "b"}},
      {"the kept copy also a target",
       {"a"},
       {{"b", 0}, {"a", 0}},
       {Outcome::Refused, Outcome::Refused},
       {"a", "b"}},
      {"two groups sharing a file, each keeping what the other removes",
       {"a", "b"},
       {{"b", 0}, {"a", 1}},
       {Outcome::Refused, Outcome::Refused},
       {"a", "b"}},
      {"the kept copy named as a plain target too: it goes, the copy stays",
       {"a"},
       {{"b", 0}, {"a", std::nullopt, false}},
       {Outcome::Refused, Outcome::Deleted},
       {"b"}},
      {"a folder holding the kept copy, listed after the copy: the copy stays",
       {"d/a"},
       {{"b", 0}, {"d", std::nullopt, false}},
       {Outcome::Refused, Outcome::Deleted},
       {"b"}},
      {"a kept copy of other bytes than the copy's: no copy of its group",
       {"e"},
       {{"b", 0}},
       {Outcome::Refused},
       {"b", "e"}},
      {"a sound request", {"a"}, {{"b", 0}, {"c", 0}}, {Outcome::Deleted, Outcome::Deleted}, {"a"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempTree t;
    // Four files with the same content, written anew for each case because the helper may delete
    // them.
    for (const char* rel : {"a", "b", "c", "d/a"}) t.write(rel, data);
    t.write("e", other);
    disk::AdminRequest request;
    for (const std::string& rel : c.kept) {
      auto d = disk::hash_file(t.at(rel), false);
      ASSERT_TRUE(d);
      // Path, size, id and digest describe the file as it is now. For "e" the digest is its true
      // one, so it is the helper that finds it does not match the copy.
      request.kept.push_back({t.at(rel), data.size(), d->id, d->digest});
    }
    for (const Target& x : c.targets) {
      disk::AdminTarget target{checked(t.at(x.rel)), x.keep};
      target.copy = x.copy;
      // Only a copy carries a size and a digest; a plain target is judged without them.
      if (x.copy) {
        target.size = data.size();
        target.digest = disk::hash_file(t.at(x.rel), false)->digest;
      }
      request.targets.push_back(std::move(target));
    }
    auto run = helper(request);
    EXPECT_EQ(run.exit_code, 0) << run.error_output;
    // Filled with Failed, which no case expects, so a target without a report shows up as a
    // difference.
    std::vector<Outcome> outcomes(c.targets.size(), Outcome::Failed);
    // Placed by index, so the order of the reports does not matter; at() throws if an index lies
    // outside the request.
    for (const disk::TargetReport& r : run.reports) outcomes.at(r.index) = r.outcome;
    EXPECT_EQ(outcomes, c.outcomes);
    // Compares the contents and not just the presence. EXPECT_TRUE keeps a failure from printing
    // 70,000 bytes.
    for (const std::string& rel : c.stay) EXPECT_TRUE(read(t.at(rel)) == (rel == "e" ? other : data)) << rel;
  }
}

TEST(AdminHelper, TakesNoPathOnItsCommandLineAndNoUnreadableRequest) {
  TempTree t;
  const std::string f = t.write("f", "x");
  // A path as an argument is answered with exit code 2, not taken as a target.
  auto run = disk::run_helper({MOLVARA_TEST_HELPER, f}, std::string());
  ASSERT_TRUE(run);
  EXPECT_EQ(run->exit_code, 2);
  // A bare path ending in a zero byte is not a valid request: the helper stops with the same code
  // and reports no target at all.
  run = disk::run_helper({"/usr/bin/env", MOLVARA_TEST_HELPER}, f + std::string(1, '\0'));
  ASSERT_TRUE(run);
  EXPECT_EQ(run->exit_code, 2);
  EXPECT_TRUE(run->reports.empty());
  EXPECT_TRUE(exists_here(f));
}

}  // namespace
