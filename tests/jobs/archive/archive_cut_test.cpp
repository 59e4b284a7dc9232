// Moves of a small group against a real Dovecot behind the fault proxy: the archive's move to the
// Trash, the attachment run's move of whole messages to the Trash and the archive's move into the
// year's folder on the server, the moving session cut after each of the server's writes in turn, on
// a server with MOVE and on one that announces none (a copy, then the deletion); and another client
// expunging one message of the group between the copy and the deletion. At every point the run's
// figures are what the server holds; for the Trash each message there has its pending record and a
// purge then empties it, for the year's folder a message left in both places is named.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "archive_mailbox.hpp"
#include "db/statement.hpp"
#include "fixtures/fault_proxy.hpp"
#include "jobs/attachments/attachment_run.hpp"
#include "jobs/message_id_of.hpp"

namespace {

namespace fs = std::filesystem;
using archive_test::kPassword;
using archive_test::mail;
using archive_test::Mailbox;
using fixtures::Fault;
using fixtures::Flow;

// The jobs that move, each with the session that moves: the export's second one (opened once the
// job's own has signed in), or the job's own.
enum class Job { ExportAndTrash, AttachmentTrash, ServerFolder };
struct Case {
  Job job;
  bool with_move;
};
std::size_t moving_session(Job job) { return job == Job::ExportAndTrash ? 1 : 0; }
constexpr const char* kYear = "Arquivo Molvara/2019";

// Dovecot's list without MOVE.
constexpr const char* kNoMove =
    "IMAP4rev1 LITERAL+ SASL-IR LOGIN-REFERRALS ID ENABLE IDLE NAMESPACE UIDPLUS CHILDREN UNSELECT "
    "SPECIAL-USE LIST-EXTENDED LIST-STATUS QUOTA";

class ArchiveCut : public ::testing::TestWithParam<Case> {
 protected:
  static void SetUpTestSuite() {
    with_move = new fixtures::Dovecot();
    fixtures::Dovecot::Options o;
    o.capabilities = kNoMove;
    without_move = new fixtures::Dovecot(o);
  }
  static void TearDownTestSuite() {
    delete with_move;
    delete without_move;
  }
  void SetUp() override {
    server().ca().trust();
    proxy = std::make_unique<fixtures::FaultProxy>(server().port());
  }
  static fixtures::Dovecot& server() { return GetParam().with_move ? *with_move : *without_move; }
  std::unique_ptr<Mailbox> mailbox(const std::vector<std::string>& raws) {
    static int n = 0;
    const std::string user = "cut" + std::to_string(1000 + ++n);  // one length: the same bytes each time
    server().add_user({user, kPassword, ""});
    auto box = std::make_unique<Mailbox>(server(), user, proxy->port());
    for (const auto& raw : raws) box->put("INBOX", raw);
    box->scan();
    proxy->reset();
    return box;
  }

  static util::Result<jobs::RunResult> run(Mailbox& box) {
    switch (GetParam().job) {
      case Job::ExportAndTrash:
        return box.run(jobs::ArchiveMode::ExportAndTrash);
      case Job::ServerFolder:
        return box.run(jobs::ArchiveMode::ServerFolder, std::nullopt);
      case Job::AttachmentTrash:
        break;
    }
    auto ids = db::query<std::int64_t>(
        *box.stored.index.conn(), "SELECT id FROM attachments WHERE account_id=?1 ORDER BY uid",
        [](db::RowReader& r) { return r.i64(0); }, box.stored.account.id);
    if (!ids) return util::fail(ids.error());
    // The backups go where the archive's files would: the checks below find them there.
    return jobs::run_attachments(*box.stored.index.db, *ids, jobs::AttachmentAction::trash_message,
                                 std::nullopt, box.dest.path().string(), box.cancel, box.events);
  }
  // Whether the job may have begun to move: before, its session only reads (and a cut there is a
  // sign-in's or a fetch's, which other tests look at).
  bool moving_may_begin(Mailbox& box) {
    switch (GetParam().job) {
      case Job::ExportAndTrash:
        return true;
      case Job::ServerFolder:
        return year_made(box);
      case Job::AttachmentTrash:
        break;
    }
    return archive_test::files_under(box.dest.path()).size() >= 2;
  }
  // Whether the year's folder was made (asked of the disk: a folder on the server only once the job
  // made it).
  static bool year_made(Mailbox& box) {
    return std::filesystem::exists(server().maildir(box.user, "INBOX") / ".Arquivo Molvara.2019");
  }
  void expect_as_the_server_holds(Mailbox& box, const util::Result<jobs::RunResult>& r,
                                  const std::vector<std::string>& raws) {
    if (GetParam().job == Job::ServerFolder)
      expect_in_their_folders(box, r, raws);
    else
      expect_in_the_trash(box, r, raws);
  }

  // The Message-IDs of the pending records, and of the Trash's messages, each sorted.
  static std::vector<std::string> pending_ids(Mailbox& box) {
    std::vector<std::string> out;
    for (const auto& row : archive_test::trash_rows(*box.stored.index.conn(), box.stored.account.id))
      if (row.starts_with("pending|")) out.push_back(row.substr(8, row.find('|', 8) - 8));
    std::sort(out.begin(), out.end());
    return out;
  }
  static std::vector<std::string> ids_in(const archive_test::FolderContents& folder) {
    std::vector<std::string> out;
    for (const auto& [uid, raw] : folder) out.push_back(jobs::message_id_of(raw).value_or(""));
    std::sort(out.begin(), out.end());
    return out;
  }

  // The run's figures against the server's folders, the records against the Trash, the local copies
  // of what left the folder; then the purge empties the Trash of them. `elsewhere`: messages another
  // client took from the folder, counted neither as moved nor as failed.
  void expect_in_the_trash(Mailbox& box, const util::Result<jobs::RunResult>& r,
                           const std::vector<std::string>& raws, std::size_t elsewhere = 0) {
    ASSERT_TRUE(r) << r.error().text();
    const auto inbox = box.contents("INBOX"), trash = box.contents("Trash");
    const auto said = ::testing::PrintToString(r->errors);
    EXPECT_EQ(r->failed, inbox.size()) << said;
    EXPECT_EQ(r->ok + elsewhere + inbox.size(), raws.size()) << said;
    std::int64_t gone_bytes = 0;
    for (const auto& raw : raws) {
      const bool in_inbox =
          std::any_of(inbox.begin(), inbox.end(), [&](const auto& m) { return m.second == raw; });
      if (in_inbox) continue;
      gone_bytes += static_cast<std::int64_t>(raw.size());
      // Nothing lost: what left the folder is in the Trash.
      EXPECT_TRUE(std::any_of(trash.begin(), trash.end(), [&](const auto& m) { return m.second == raw; }));
    }
    EXPECT_EQ(r->in_trash, gone_bytes) << said;
    EXPECT_EQ(pending_ids(box), ids_in(trash)) << "every message in the Trash has its record; " << said;
    const auto files = archive_test::files_under(box.dest.path());
    for (const auto& [uid, raw] : trash)
      EXPECT_TRUE(std::any_of(files.begin(), files.end(), [&](const auto& f) { return f.second == raw; }));

    auto p = box.purge();
    ASSERT_TRUE(p) << p.error().text();
    EXPECT_EQ(p->ok, trash.size()) << ::testing::PrintToString(p->errors);
    EXPECT_EQ(p->failed, 0u);
    EXPECT_TRUE(box.contents("Trash").empty());
    EXPECT_TRUE(pending_ids(box).empty());
  }

  // The run's figures against INBOX and the year's folder: each message in one of them at least,
  // none twice in the year's folder, one in both named with the copy that stands there.
  void expect_in_their_folders(Mailbox& box, const util::Result<jobs::RunResult>& r,
                               const std::vector<std::string>& raws) {
    ASSERT_TRUE(r) << r.error().text();
    const auto inbox = box.contents("INBOX");
    const auto year = year_made(box) ? box.contents(kYear) : archive_test::FolderContents{};
    const auto said = ::testing::PrintToString(r->errors);
    EXPECT_EQ(r->failed, inbox.size()) << said;
    EXPECT_EQ(r->ok + inbox.size(), raws.size()) << said;
    auto held = [](const archive_test::FolderContents& folder, const std::string& raw) {
      return std::count_if(folder.begin(), folder.end(), [&](const auto& m) { return m.second == raw; });
    };
    EXPECT_EQ(
        year.size(), raws.size() - inbox.size() +
                         [&] {
                           std::size_t both = 0;
                           for (std::size_t i = 0; i < raws.size(); ++i)
                             both += held(inbox, raws[i]) && held(year, raws[i]);
                           return both;
                         }())
        << "nothing in the year's folder but the messages moved";
    for (std::size_t i = 0; i < raws.size(); ++i) {
      SCOPED_TRACE("Mensagem " + std::to_string(i));
      EXPECT_LE(held(year, raws[i]), 1);
      EXPECT_GE(held(inbox, raws[i]) + held(year, raws[i]), 1) << "nothing lost";
      if (!held(inbox, raws[i]) || !held(year, raws[i])) continue;
      const std::string line = "INBOX · Mensagem " + std::to_string(i) + ": ";
      EXPECT_TRUE(std::any_of(r->errors.begin(), r->errors.end(),
                              [&](const std::string& e) {
                                return e.starts_with(line) &&
                                       e.find("cópia em " + std::string(kYear)) != std::string::npos;
                              }))
          << "a copy beside its original is named; " << said;
    }
  }

  static inline fixtures::Dovecot* with_move = nullptr;
  static inline fixtures::Dovecot* without_move = nullptr;
  std::unique_ptr<fixtures::FaultProxy> proxy;
};

// Messages of 2019 (older than the archive's cutoff), each with an attachment.
std::vector<std::string> group_of(std::size_t n) {
  std::vector<std::string> raws;
  for (std::size_t i = 0; i < n; ++i)
    raws.push_back("From: a@x\r\nTo: b@x\r\nSubject: Mensagem " + std::to_string(i) +
                   "\r\nDate: Tue, 5 Mar 2019 14:03:22 +0000\r\nMessage-ID: <m" + std::to_string(i) +
                   "@x>\r\nMIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=\"b1\"\r\n\r\n"
                   "--b1\r\nContent-Type: text/plain\r\n\r\nOla\r\n--b1\r\nContent-Type: application/pdf\r\n"
                   "Content-Disposition: attachment; filename=\"f.pdf\"\r\nContent-Transfer-Encoding: "
                   "base64\r\n\r\nJVBERi0xLjQK\r\n--b1--\r\n");
  return raws;
}

TEST_P(ArchiveCut, ACutAfterEachServerWriteOfTheMoveIsCountedAsTheServerLeftIt) {
  const auto raws = group_of(2);
  const std::size_t moving = moving_session(GetParam().job);
  std::vector<std::uint64_t> points;
  std::size_t first = 0;  // the first write once the job may have begun to move
  {
    auto box = mailbox(raws);
    std::size_t writes = 0;
    std::optional<std::size_t> begun;
    proxy->before_each(moving, Flow::Down, [&] {
      if (!begun && moving_may_begin(*box)) begun = writes;
      ++writes;
    });
    auto r = run(*box);
    ASSERT_TRUE(r) << r.error().text();
    ASSERT_EQ(r->ok, 2u) << ::testing::PrintToString(r->errors);
    const auto trace = proxy->trace();
    ASSERT_GT(trace.size(), moving);
    points = trace[moving].down;
    ASSERT_TRUE(begun);
    first = *begun;
  }
  ASSERT_LT(first, points.size());
  for (std::size_t n = first; n < points.size(); ++n) {
    // The write's last byte withheld: the server has answered, the program cannot read the answer.
    SCOPED_TRACE("cut in server write " + std::to_string(n + 1));
    auto box = mailbox(raws);
    proxy->arm(Fault{
        .kind = Fault::Kind::Cut, .connection = moving, .flow = Flow::Down, .at = points[n] - 1, .call = {}});
    auto r = run(*box);
    proxy->reset();
    expect_as_the_server_holds(*box, r, raws);
  }
}

// Only the archive's move of a group has a moment between the copy and the deletion of several
// messages, and only without MOVE.
class ArchiveGroupCut : public ArchiveCut {};

// Another client (a phone) expunges one message of the group once its copy is in the Trash and
// before the program's deletion of the originals.
TEST_P(ArchiveGroupCut, AnotherClientsExpungeBetweenCopyAndDeletionIsRemovedElsewhere) {
  const auto raws = group_of(3);
  auto box = mailbox(raws);
  const fs::path trash = server().maildir(box->user, "Trash");
  bool done = false;
  proxy->before_each(moving_session(Job::ExportAndTrash), Flow::Up, [&] {
    if (done) return;
    std::size_t copies = 0;
    for (const char* sub : {"cur", "new"})
      if (fs::exists(trash / sub)) copies += std::distance(fs::directory_iterator(trash / sub), {});
    if (copies < raws.size()) return;
    done = true;
    auto phone = box->session();
    const auto held = archive_test::folder_contents(phone, "INBOX");  // read-only
    auto uidvalidity = phone.select("INBOX");
    ASSERT_TRUE(uidvalidity);
    for (const auto& [uid, raw] : held)
      if (raw == raws[1]) {
        ASSERT_TRUE(phone.delete_uids(*uidvalidity, {uid}));
      }
    std::move(phone).logout();
  });
  auto r = run(*box);
  proxy->reset();
  ASSERT_TRUE(done) << "the copy was never seen in the Trash";
  ASSERT_TRUE(r) << r.error().text();
  EXPECT_EQ(r->ok, 2u);
  EXPECT_EQ(r->failed, 0u);
  ASSERT_EQ(r->errors.size(), 1u);
  EXPECT_TRUE(
      r->errors[0].starts_with("INBOX · Mensagem 1: depois de copiada para o Lixo, outro programa tirou a "
                               "mensagem da pasta"))
      << r->errors[0];
  expect_in_the_trash(*box, r, raws, 1);
}

std::string case_name(const ::testing::TestParamInfo<Case>& info) {
  static constexpr const char* kJobs[] = {"ExportAndTrash", "AttachmentTrash", "ServerFolder"};
  return std::string(kJobs[static_cast<int>(info.param.job)]) +
         (info.param.with_move ? "WithMove" : "WithoutMove");
}

INSTANTIATE_TEST_SUITE_P(Moves, ArchiveCut,
                         ::testing::Values(Case{Job::ExportAndTrash, true}, Case{Job::ExportAndTrash, false},
                                           Case{Job::AttachmentTrash, true},
                                           Case{Job::AttachmentTrash, false}, Case{Job::ServerFolder, true},
                                           Case{Job::ServerFolder, false}),
                         case_name);
INSTANTIATE_TEST_SUITE_P(Moves, ArchiveGroupCut, ::testing::Values(Case{Job::ExportAndTrash, false}),
                         case_name);

}  // namespace
