// The export's flush by group when the file system reports a failed write-back: syncfs and fsync
// are replaced in this program (the jobs library is linked in statically, so its calls land here),
// failing on demand. A copy that cannot be shown durable keeps its message on the server; the
// others of the group still move, each flushed on its own.
#include <gtest/gtest.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <filesystem>
#include <string>

#include "archive_mailbox.hpp"
#include "fixtures/dovecot_suite.hpp"

namespace {

std::atomic<int> g_syncfs_failures{0};  // the next calls that fail
std::atomic<int> g_syncfs_calls{0};
std::string g_fail_fsync_of;  // a file name whose fsync fails; set before the run

std::string path_of_fd(int fd) {
  char buf[4096];
  const std::string link = "/proc/self/fd/" + std::to_string(fd);
  const ssize_t n = ::readlink(link.c_str(), buf, sizeof buf);
  return n > 0 ? std::string(buf, static_cast<std::size_t>(n)) : std::string();
}

}  // namespace

extern "C" int syncfs(int fd) {
  ++g_syncfs_calls;
  if (g_syncfs_failures > 0) {
    --g_syncfs_failures;
    errno = EIO;
    return -1;
  }
  return static_cast<int>(::syscall(SYS_syncfs, fd));
}

extern "C" int fsync(int fd) {
  if (!g_fail_fsync_of.empty() && path_of_fd(fd).ends_with("/" + g_fail_fsync_of)) {
    errno = EIO;
    return -1;
  }
  return static_cast<int>(::syscall(SYS_fsync, fd));
}

namespace {

namespace fs = std::filesystem;
using archive_test::kPassword;
using archive_test::mail;
using jobs::ArchiveMode;

class ExportFlush : public fixtures::DovecotSuite {
 protected:
  void TearDown() override {
    g_syncfs_failures = 0;
    g_fail_fsync_of.clear();
  }
};

TEST_F(ExportFlush, ACopyThatCannotBeFlushedKeepsItsMessageOnTheServer) {
  // Where the destination's file system is flushed whole, its syncfs fails in both cases.
  struct Case {
    const char* name;
    const char* fail_fsync;  // nullptr: every file flushes
  } cases[] = {
      {"every file flushes on its own: all move", nullptr},
      {"one file's flush fails: that one stays", "2 - Segundo.eml"},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    archive_test::Mailbox box{*server, new_user("flush" + std::to_string(n++), kPassword)};
    const std::string a = mail("a@x", "Primeiro"), b = mail("b@x", "Segundo"), d = mail("d@x", "Terceiro");
    for (const auto* m : {&a, &b, &d}) box.put("INBOX", *m);
    box.scan();
    g_syncfs_failures = 1000;
    g_fail_fsync_of = c.fail_fsync ? c.fail_fsync : "";
    g_syncfs_calls = 0;
    auto r = box.run(ArchiveMode::ExportAndTrash);
    g_syncfs_failures = 0;
    g_fail_fsync_of.clear();
    ASSERT_TRUE(r) << r.error().text();

    const fs::path kept = box.dest.path() / "Conta de teste/INBOX/2019/2 - Segundo.eml";
    if (c.fail_fsync) {
      EXPECT_EQ(r->ok, 2u);
      EXPECT_EQ(r->failed, 1u);
      EXPECT_EQ(r->errors, std::vector<std::string>{"INBOX · Segundo: não foi possível escrever " +
                                                    kept.string() + ": Input/output error"});
      // The message stays where it was, in the index too; the file stays for a later run.
      const auto inbox = box.contents("INBOX");
      ASSERT_EQ(inbox.size(), 1u);
      EXPECT_EQ(inbox.begin()->second, b);
      EXPECT_EQ(box.indexed("INBOX"), 1);
      EXPECT_TRUE(fs::exists(kept));
      EXPECT_EQ(box.contents("Trash").size(), 2u);
      EXPECT_EQ(archive_test::trash_rows(*box.stored.index.conn(), box.stored.account.id).size(), 2u);
    } else {
      EXPECT_EQ(r->ok, 3u);
      EXPECT_TRUE(r->errors.empty());
      EXPECT_TRUE(box.contents("INBOX").empty());
      EXPECT_EQ(box.contents("Trash").size(), 3u);
    }
    // Where the run used syncfs it was asked once per group (one here) and never again after
    // it failed.
    EXPECT_LE(g_syncfs_calls.load(), 1);
  }
}

// The failure one syncfs reports may belong to a file of the next group, written while it ran:
// once one failed, later groups are flushed file by file too. Here the first group's syncfs fails
// and a file of a later group (the export's groups hold at most 1000 messages) cannot be flushed.
TEST_F(ExportFlush, AfterAFailedSyncfsLaterGroupsAreFlushedFileByFile) {
  constexpr int kMessages = 1001;
  archive_test::Mailbox box{*server, new_user("later", kPassword)};
  for (int i = 1; i <= kMessages; ++i)
    box.put("INBOX", mail(std::to_string(i) + "@x", "M" + std::to_string(i)));
  box.scan();
  g_syncfs_failures = 1;
  g_fail_fsync_of = std::to_string(kMessages) + " - M" + std::to_string(kMessages) + ".eml";
  auto r = box.run(ArchiveMode::ExportAndTrash);
  g_fail_fsync_of.clear();
  ASSERT_TRUE(r) << r.error().text();
  EXPECT_EQ(r->ok, static_cast<std::uint64_t>(kMessages - 1));
  EXPECT_EQ(r->failed, 1u);
  const auto inbox = box.contents("INBOX");
  ASSERT_EQ(inbox.size(), 1u);
  EXPECT_NE(inbox.begin()->second.find("Subject: M1001\r\n"), std::string::npos);
}

}  // namespace
