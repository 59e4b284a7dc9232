// The archive's move of a small group to the Trash against a real Dovecot behind the fault proxy:
// the moving session cut after each of the server's writes in turn, on a server with MOVE and on one
// that announces none (a copy, then the deletion), and another client expunging one message of the
// group between the copy and the deletion. At every point the run's figures are what the server
// holds, each message in the Trash has its pending record, and a purge then empties the Trash.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "archive_mailbox.hpp"
#include "fixtures/fault_proxy.hpp"
#include "jobs/message_id_of.hpp"

namespace {

namespace fs = std::filesystem;
using archive_test::kPassword;
using archive_test::mail;
using archive_test::Mailbox;
using fixtures::Fault;
using fixtures::Flow;

// The export's second session, which moves the groups: opened once the job's own has signed in.
constexpr std::size_t kMoving = 1;

// Dovecot's list without MOVE.
constexpr const char* kNoMove =
    "IMAP4rev1 LITERAL+ SASL-IR LOGIN-REFERRALS ID ENABLE IDLE NAMESPACE UIDPLUS CHILDREN UNSELECT "
    "SPECIAL-USE LIST-EXTENDED LIST-STATUS QUOTA";

class ArchiveCut : public ::testing::TestWithParam<bool> {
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
  static fixtures::Dovecot& server() { return GetParam() ? *with_move : *without_move; }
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
  void expect_as_the_server_holds(Mailbox& box, const util::Result<jobs::RunResult>& r,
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

  static inline fixtures::Dovecot* with_move = nullptr;
  static inline fixtures::Dovecot* without_move = nullptr;
  std::unique_ptr<fixtures::FaultProxy> proxy;
};

std::vector<std::string> group_of(std::size_t n) {
  std::vector<std::string> raws;
  for (std::size_t i = 0; i < n; ++i)
    raws.push_back(mail("m" + std::to_string(i) + "@x", "Mensagem " + std::to_string(i)));
  return raws;
}

TEST_P(ArchiveCut, ACutAfterEachServerWriteOfTheMoveIsCountedAsTheServerLeftIt) {
  const auto raws = group_of(2);
  std::vector<std::uint64_t> points;
  {
    auto box = mailbox(raws);
    auto r = box->run(jobs::ArchiveMode::ExportAndTrash);
    ASSERT_TRUE(r) << r.error().text();
    ASSERT_EQ(r->ok, 2u);
    const auto trace = proxy->trace();
    ASSERT_GT(trace.size(), kMoving);
    points = trace[kMoving].down;
  }
  ASSERT_FALSE(points.empty());
  for (std::size_t n = 0; n < points.size(); ++n) {
    // The write's last byte withheld: the server has answered, the program cannot read the answer.
    SCOPED_TRACE("cut in server write " + std::to_string(n + 1));
    auto box = mailbox(raws);
    proxy->arm(Fault{.kind = Fault::Kind::Cut,
                     .connection = kMoving,
                     .flow = Flow::Down,
                     .at = points[n] - 1,
                     .call = {}});
    auto r = box->run(jobs::ArchiveMode::ExportAndTrash);
    proxy->reset();
    expect_as_the_server_holds(*box, r, raws);
  }
}

// Another client (a phone) expunges one message of the group once its copy is in the Trash and
// before the program's deletion of the originals.
TEST_P(ArchiveCut, AnotherClientsExpungeBetweenCopyAndDeletionIsRemovedElsewhere) {
  if (GetParam()) GTEST_SKIP() << "with MOVE there is no moment between the copy and the deletion";
  const auto raws = group_of(3);
  auto box = mailbox(raws);
  const fs::path trash = server().maildir(box->user, "Trash");
  bool done = false;
  proxy->before_each(kMoving, Flow::Up, [&] {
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
  auto r = box->run(jobs::ArchiveMode::ExportAndTrash);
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
  expect_as_the_server_holds(*box, r, raws, 1);
}

INSTANTIATE_TEST_SUITE_P(WithAndWithoutMove, ArchiveCut, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "WithMove" : "WithoutMove"; });

}  // namespace
