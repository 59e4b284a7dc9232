// A copy of a duplicate group while the administrator helper holds it aside under its hidden
// name: what happens to it or to the kept copy meanwhile is seen before the hidden name goes,
// and a helper killed there leaves nothing that the next start or clean does not put back and
// tell. Through the command surface, as root, with the helper held at that point by test builds.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>
#include <memory>
#include <thread>

#include "app/command_table.hpp"
#include "disk/clean/admin_delete.hpp"
#include "disk/clean/aside_record.hpp"
#include "disk/clean/clean_support.hpp"
#include "disk/clean/restore_aside.hpp"

namespace {

using clean_test::exists_here;
using clean_test::read;
using clean_test::TempTree;
namespace fs = std::filesystem;

using clean_test::AsideHold;

// The helper's records of copies aside.
std::vector<std::string> records() {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(clean_test::aside_dir())) out.push_back(e.path().filename());
  return out;
}

// A group of two copies, a (kept) and b, found by a scan and a duplicate search of the surface.
struct Group {
  TempTree t;
  std::string data = clean_test::random_bytes(1'200'000, 51);
  std::string a = t.write("a", data), b = t.write("d/b", data);
  clean_test::Elevate e{t, clean_test::kAccept};
  clean_test::Surface s;
  util::Json request = {{"paths", {b}}, {"keep", {a}}, {"confirmed", true}};

  Group() {
    EXPECT_TRUE(s.call("disk_scan", {{"root", t.root()}}).ok);
    EXPECT_TRUE(s.call("disk_duplicates", {{"minSize", 1'000'000u}}).ok);
  }
  std::vector<std::string> in_d() const {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(t.at("d"))) out.push_back(e.path().filename());
    std::ranges::sort(out);
    return out;
  }
};

std::vector<std::pair<std::string, std::string>> notes(Group& g) {
  std::lock_guard lock(g.s.desktop.mutex);
  return g.s.desktop.notes;
}

TEST(AsideClean, WhatChangesWhileTheCopyIsAsideStopsItsRemoval) {
  struct Case {
    const char* name;
    // Done while the copy is aside; a write that waits for the helper's lease comes back.
    std::function<std::unique_ptr<clean_test::LateWriter>(Group&, const std::string& hidden)> meanwhile;
    std::string tail;      // the copy's line; empty: it goes
    bool written = false;  // the copy holds the byte written meanwhile
  };
  auto write = [](const std::string& path, off_t at) {
    return std::make_unique<clean_test::LateWriter>(path, at, '!');
  };
  const Case cases[] = {
      {"nothing", [](Group&, const std::string&) { return nullptr; }, ""},
      {"the copy opened for writing by its hidden name and written to",
       [&](Group&, const std::string& hidden) { return write(hidden, 700'000); },
       ": mudou durante a limpeza; não foi apagado, nem o resto do grupo", true},
      {"the kept copy deleted by another process",
       [](Group& g, const std::string&) {
         fs::remove(g.a);
         return nullptr;
       },
       ": a cópia que fica desapareceu durante a limpeza; nada do grupo foi apagado"},
      {"the kept copy written to", [&](Group& g, const std::string&) { return write(g.a, 10); },
       ": a cópia que fica mudou durante a limpeza; nada do grupo foi apagado"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Group g;
    const std::uint64_t blocks = clean_test::allocated(g.b);
    AsideHold hold(g.t);
    app_test::Pending clean(*g.s.dispatcher, "disk_admin_delete", g.request);
    ASSERT_TRUE(hold.wait());
    EXPECT_FALSE(exists_here(g.b));
    EXPECT_EQ(records().size(), 1u) << "recorded before it moved";
    auto writer = c.meanwhile(g, hold.hidden);
    hold.release();
    app_test::Answer r = clean.get();
    if (writer) {
      EXPECT_TRUE(writer->finish());
    }
    ASSERT_TRUE(r.ok) << r.json;
    auto j = util::Json::parse(r.json);
    if (c.tail.empty()) {
      EXPECT_EQ(j["done"], 1);
      EXPECT_EQ(j["freed"], blocks);
      EXPECT_EQ(j["errors"], util::Json::array());
      EXPECT_FALSE(exists_here(g.b));
    } else {
      EXPECT_EQ(j["done"], 0);
      EXPECT_EQ(j["errors"], util::Json({g.b + c.tail}));
      std::string expected = g.data;
      if (c.written) expected[700'000] = '!';
      EXPECT_TRUE(read(g.b) == expected) << "back in its place, byte for byte";
    }
    EXPECT_EQ(g.in_d(), c.tail.empty() ? std::vector<std::string>{} : std::vector<std::string>{"b"});
    EXPECT_TRUE(records().empty());
  }
}

// The clean removed the copy, said so, and left no record; the kept copy is whole.
void expect_removed(Group& g, const app_test::Answer& r) {
  ASSERT_TRUE(r.ok) << r.json;
  EXPECT_EQ(util::Json::parse(r.json)["done"], 1);
  EXPECT_EQ(util::Json::parse(r.json)["errors"], util::Json::array());
  EXPECT_EQ(g.in_d(), std::vector<std::string>{});
  EXPECT_TRUE(records().empty());
  EXPECT_TRUE(read(g.a) == g.data);
}

// A helper told to stop (the session ends) while a copy is aside ends that removal first, and
// says what became of it, before the stop takes effect.
TEST(AsideClean, AStopWaitsUntilTheCopyAsideIsGoneAndSaid) {
  Group g;
  AsideHold hold(g.t);
  app_test::Pending clean(*g.s.dispatcher, "disk_admin_delete", g.request);
  ASSERT_TRUE(hold.wait());
  ASSERT_EQ(::kill(hold.pid, SIGTERM), 0);
  hold.release();
  expect_removed(g, clean.get());
}

// A copy aside is left alone by another run's put-back (a second clean, the program started
// again) while the helper that set it aside still runs: it is that helper's to remove.
TEST(AsideClean, APutBackLeavesTheCopyOfARunningHelper) {
  Group g;
  AsideHold hold(g.t);
  app_test::Pending clean(*g.s.dispatcher, "disk_admin_delete", g.request);
  ASSERT_TRUE(hold.wait());
  const std::string hidden = hold.hidden;
  ::unsetenv("MOLVARA_HOLD_ASIDE");  // the other run is not held
  EXPECT_TRUE(disk::restore_left_aside(*g.s.state.db, [](const std::string& body) {
    ADD_FAILURE() << "told of a copy that was not left: " << body;
  }));
  EXPECT_TRUE(exists_here(hidden));
  EXPECT_FALSE(exists_here(g.b));
  hold.release();
  expect_removed(g, clean.get());
}

// Killed while the copy is aside: the answer says so; the next start, or the next clean (which
// then does what was asked), puts the copy back under its own name, or beside it when its name
// is taken now, and tells the user once.
// The helper of a clean of the group killed while its copy is aside: the copy's hidden path.
std::string killed_aside(Group& g) {
  AsideHold hold(g.t);
  app_test::Pending clean(*g.s.dispatcher, "disk_admin_delete", g.request);
  if (!hold.wait()) {
    ADD_FAILURE() << "the helper never held";
    return {};
  }
  EXPECT_EQ(::kill(hold.pid, SIGKILL), 0);
  app_test::Answer r = clean.get();
  EXPECT_EQ(r.json, app_test::error_json(
                        "o sistema recusou: o auxiliar de administrador parou antes de acabar (sinal 9)"));
  return hold.hidden;
}

TEST(AsideClean, AKilledHelperLeavesNothingTheNextRunDoesNotPutBack) {
  struct Case {
    const char* name;
    bool by_clean;    // the next run is a clean of the same request; else the program's start
    bool name_taken;  // a new file stands at the copy's name meanwhile
  };
  const Case cases[] = {{"the next start", false, false},
                        {"the next start, the name taken", false, true},
                        {"the next clean of the same request", true, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Group g;
    const std::string hidden = killed_aside(g);
    ASSERT_TRUE(exists_here(hidden));
    ASSERT_EQ(records().size(), 1u);
    if (c.name_taken) g.t.write("d/b", "new");

    const std::string line = g.b + ": uma limpeza interrompida tinha deixado esta cópia de parte; " +
                             (c.name_taken ? "o nome estava ocupado e voltou como " + g.t.at("d/b (2)")
                                           : std::string("voltou ao seu lugar"));
    if (c.by_clean) {
      app_test::Answer r = g.s.call("disk_admin_delete", g.request);
      ASSERT_TRUE(r.ok) << r.json;
      EXPECT_EQ(util::Json::parse(r.json)["done"], 1) << r.json;
      EXPECT_EQ(util::Json::parse(r.json)["errors"], util::Json::array());
      EXPECT_EQ(g.in_d(), std::vector<std::string>{}) << "put back, then removed as asked";
    } else {
      app::restore_left_aside_at_start(g.s.state, g.s.desktop);
      for (int i = 0; i < 3000 && notes(g).empty(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      EXPECT_TRUE(read(c.name_taken ? g.t.at("d/b (2)") : g.b) == g.data) << "back, byte for byte";
      EXPECT_EQ(g.in_d(),
                c.name_taken ? (std::vector<std::string>{"b", "b (2)"}) : std::vector<std::string>{"b"});
    }
    EXPECT_EQ(notes(g), (std::vector<std::pair<std::string, std::string>>{{disk::kPutBackTitle, line}}));
    auto rows = g.s.log();
    ASSERT_FALSE(rows.empty());
    const auto told = std::ranges::find_if(rows, [&](const db::LogEntry& e) { return e.detail == line; });
    ASSERT_NE(told, rows.end());
    EXPECT_EQ(told->action, "disco-admin");
    EXPECT_TRUE(told->ok);
    EXPECT_TRUE(records().empty());
    EXPECT_TRUE(read(g.a) == g.data);
    // Told once: nothing is left for a later run to tell.
    ASSERT_TRUE(
        disk::restore_left_aside(*g.s.state.db, [&](const std::string&) { ADD_FAILURE() << "told twice"; }));
  }
}

// A copy whose folder is out of reach (a volume unplugged; here the folder renamed) waits: the
// password is asked once for it, not again at every start while the mounted file systems stay as
// they were; once they change (the volume is back), it is asked again, and the copy goes back.
TEST(AsideClean, ACopyWaitingForItsFolderIsAskedForOnceUntilTheMountsChange) {
  Group g;
  ASSERT_FALSE(killed_aside(g).empty());
  ASSERT_EQ(records().size(), 1u);
  fs::rename(g.t.at("d"), g.t.at("d gone"));
  const std::string runs = g.t.at("runs");
  clean_test::Elevate counting(g.t, "echo run >> '" + runs + "'\nexec \"$@\"");
  auto asked = [&] {
    std::ifstream in(runs);
    return static_cast<int>(std::count(std::istreambuf_iterator<char>(in), {}, '\n'));
  };
  auto restore = [&] { EXPECT_TRUE(disk::restore_left_aside(*g.s.state.db, nullptr)); };
  // Other tests mount beside this one: a pair of starts counts only when nothing was mounted
  // between them.
  bool paired = false;
  for (int attempt = 0; attempt < 5 && !paired; ++attempt) {
    const int before = asked();
    const std::string mounts = read("/proc/self/mountinfo");
    restore();
    restore();
    if (read("/proc/self/mountinfo") != mounts) continue;
    paired = true;
    EXPECT_LE(asked() - before, 1) << "asked at most once for the same records and mounts";
  }
  ASSERT_TRUE(paired);
  const int before = asked();
  fs::rename(g.t.at("d gone"), g.t.at("d"));
  {
    clean_test::Mount back("tmpfs", g.t.at("volume"));
    ASSERT_TRUE(back.ok());
    restore();
  }
  EXPECT_EQ(asked(), before + 1);
  EXPECT_TRUE(records().empty());
  EXPECT_TRUE(read(g.b) == g.data) << "back, byte for byte";
}

// The helper's records kept in a fresh folder of this test's ("<root>/molvara-mail/aside", not
// made yet), for as long as it stands.
struct FreshRecords {
  TempTree t;
  std::string own = t.at("molvara-mail"), folder = own + "/aside";
  FreshRecords() {
    ::chmod(t.root().c_str(), 0755);
    ::setenv("MOLVARA_ASIDE_DIR", folder.c_str(), 1);
  }
  ~FreshRecords() { ::setenv("MOLVARA_ASIDE_DIR", clean_test::aside_dir().c_str(), 1); }
};

// Runs `work` in a child process as the unprivileged user nobody, as the program runs: its exit
// status.
int as_nobody(const std::function<int()>& work) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    constexpr uid_t kNobody = 65534;
    if (::setgroups(0, nullptr) != 0 || ::setresgid(kNobody, kNobody, kNobody) != 0 ||
        ::setresuid(kNobody, kNobody, kNobody) != 0)
      ::_exit(100);
    ::_exit(work());
  }
  int status = 0;
  if (pid < 0 || ::waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

mode_t mode_of(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

// pkexec passes the caller's umask on. Under umask 077 the helper still makes its folders 0755, and
// gives that mode back to folders an earlier helper made under it; the program, as its user, then
// finds the record of a copy left aside. While it cannot read them, it says so, once.
TEST(AsideClean, TheRecordsFoldersCanBeListedWhateverTheUmask) {
  for (bool left_unlistable : {false, true}) {
    SCOPED_TRACE(left_unlistable ? "folders an earlier helper left 0700" : "folders made now");
    FreshRecords r;
    Group g;
    if (left_unlistable) {
      ASSERT_EQ(::mkdir(r.own.c_str(), 0700), 0);
      ASSERT_EQ(::mkdir(r.folder.c_str(), 0700), 0);
      util::UniqueFd told_fd[2];
      int pipe_fds[2];
      ASSERT_EQ(::pipe(pipe_fds), 0);
      told_fd[0] = util::UniqueFd(pipe_fds[0]);
      told_fd[1] = util::UniqueFd(pipe_fds[1]);
      // Twice: told the first time only.
      const int status = as_nobody([&] {
        int told = 0;
        auto tell = [&](const std::string& body) {
          ++told;
          [[maybe_unused]] ssize_t n = ::write(told_fd[1].get(), body.data(), body.size());
        };
        const bool ok =
            disk::restore_left_aside(*g.s.state.db, tell) && disk::restore_left_aside(*g.s.state.db, tell);
        return ok && told == 1 ? 0 : 1;
      });
      told_fd[1].reset();
      EXPECT_EQ(status, 0);
      std::string body(4096, '\0');
      body.resize(
          static_cast<std::size_t>(std::max<ssize_t>(0, ::read(told_fd[0].get(), body.data(), body.size()))));
      EXPECT_EQ(body,
                r.folder +
                    ": não é possível ler a pasta das cópias deixadas de parte por uma limpeza interrompida "
                    "(Permission denied); a próxima limpeza como administrador põe-nas de volta");
    }
    const mode_t umask_before = ::umask(077);
    const std::string hidden = killed_aside(g);
    ::umask(umask_before);
    ASSERT_FALSE(hidden.empty());
    EXPECT_EQ(mode_of(r.own), 0755u);
    EXPECT_EQ(mode_of(r.folder), 0755u);
    // The program's first step at start, as its user: the record is found.
    EXPECT_EQ(as_nobody([] {
                auto names = disk::record_names(disk::helper_records(), 0);
                return names && names->size() == 1 ? 0 : 1;
              }),
              0);
    app::restore_left_aside_at_start(g.s.state, g.s.desktop);
    for (int i = 0; i < 3000 && notes(g).empty(); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(read(g.b) == g.data) << "back, byte for byte";
  }
}

// A record cut short as it was written (a power cut before it was synced) tells of a copy that
// never moved: the next run drops it without a word, so no later start asks for the password for it.
TEST(AsideClean, ARecordCutShortIsDroppedWithoutAWord) {
  const std::string whole = std::string("1\0", 2) + std::to_string(::getuid()) + '\0' + "/x";
  for (const std::string& bytes : {std::string(), std::string("1"), whole, whole + '\0'}) {
    SCOPED_TRACE(testing::PrintToString(bytes));
    Group g;
    const std::string record =
        clean_test::aside_dir() + "/" + std::to_string(::getuid()) + ".molvara-1-1.removing";
    fs::create_directories(clean_test::aside_dir());
    std::ofstream(record, std::ios::binary) << bytes;
    EXPECT_TRUE(disk::restore_left_aside(*g.s.state.db, [](const std::string& body) {
      ADD_FAILURE() << "told of a copy that never moved: " << body;
    }));
    EXPECT_TRUE(records().empty());
  }
}

// Killed at its second copy, after the first went: the answer says what went and why the other
// did not; a retry of the same request has a line for every target that does not go.
TEST(AsideClean, AKilledRunAnswersWhatItDidAndARetryALinePerTarget) {
  Group g;
  const std::string other = clean_test::random_bytes(1'100'000, 52);
  const std::string x1 = g.t.write("x1", other), x2 = g.t.write("d/x2", other);
  ASSERT_TRUE(g.s.call("disk_scan", {{"root", g.t.root()}}).ok);
  ASSERT_TRUE(g.s.call("disk_duplicates", {{"minSize", 1'000'000u}}).ok);
  const util::Json request = {{"paths", {g.b, x2}}, {"keep", {g.a, x1}}, {"confirmed", true}};
  {
    AsideHold hold(g.t);
    app_test::Pending clean(*g.s.dispatcher, "disk_admin_delete", request);
    ASSERT_TRUE(hold.wait());
    hold.release();
    ASSERT_TRUE(hold.wait());
    ASSERT_EQ(::kill(hold.pid, SIGKILL), 0);
    app_test::Answer r = clean.get();
    ASSERT_TRUE(r.ok) << r.json;
    auto j = util::Json::parse(r.json);
    EXPECT_EQ(j["done"], 1);
    EXPECT_EQ(j["errors"],
              util::Json(
                  {x2 + ": o sistema recusou: o auxiliar de administrador parou antes de acabar (sinal 9)"}));
  }
  app_test::Answer r = g.s.call("disk_admin_delete", request);
  ASSERT_TRUE(r.ok) << r.json;
  auto j = util::Json::parse(r.json);
  EXPECT_EQ(j["done"], 1);
  EXPECT_EQ(j["errors"], util::Json({g.b + ": já não existe"}));
  EXPECT_EQ(g.in_d(), std::vector<std::string>{});
  EXPECT_EQ(notes(g).size(), 1u);
  EXPECT_TRUE(read(g.a) == g.data && read(x1) == other);
  EXPECT_TRUE(records().empty());
}

}  // namespace
