// The scan against the scripted server, for what a real server cannot show: the Gmail extension, a
// connection dropped in the middle of a batch, a reconnection refused. And the command around it.
#include <gtest/gtest.h>

#include <atomic>

#include "app/app_test_support.hpp"
#include "app/command_table.hpp"
#include "app/dispatcher.hpp"
#include "db/folders.hpp"
#include "db/message_batch.hpp"
#include "imap_src/fake_fixture.hpp"
#include "jobs/scan/scan_account.hpp"
#include "jobs/scan/scan_command.hpp"
#include "jobs/scan_support.hpp"

namespace {

using fake_fixture::A;

// The fake server comes from the base class, so it already has a port when `stored` is initialised
// from it. The test body fills the folders afterwards, and the connection is opened only when a
// scan runs. `events` gathers the lines of all scans in one test, so a test that scans twice sees
// both in one list.
class FakeScan : public fake_fixture::FakeTest {
 protected:
  // A count of 0 would make an empty folder. The messages of one folder are alike: put("B", 5)
  // adds five with the subject "B", so the tests tell them apart by number and folder, not by
  // text.
  void put(const std::string& folder, int count, const std::string& attributes = "") {
    std::lock_guard lock(fake.mutex());
    fake.folder(folder, attributes);
    for (int i = 0; i < count; ++i) fake.add(folder, {.raw = "Subject: " + folder + "\r\n\r\nbody\r\n"});
  }
  util::Result<jobs::ScanSummary> scan() {
    return jobs::scan_command(*stored.index.db, stored.account.id, cancel, events);
  }
  std::int64_t count(const std::string& sql) { return stored.index.count(sql); }
  // Refuses the n-th sign-in.
  void refuse_login(int n) {
    std::lock_guard lock(fake.mutex());
    // `seen` lives in the stored function, so it counts sign-ins across connections and starts
    // again at 0 only when a new hook is installed. With n = 2 the first LOGIN passes, the second
    // gets NO and the third passes again. Other commands do not move the count, since the prefix
    // is tested first.
    fake.rewrite = [n, seen = 0](const std::string& tag, const std::string& line, std::string& reply,
                                 bool&) mutable {
      if (line.rfind("LOGIN ", 0) == 0 && ++seen == n) reply = tag + " NO [AUTHENTICATIONFAILED] nope\r\n";
    };
  }

  scan_test::StoredAccount stored{"localhost", fake.port(), "user", "pw"};
  std::atomic<bool> cancel{false};
  scan_test::Events events;
};

// Each case has its own server and index, so the rows of the first cannot satisfy the second.
TEST_F(FakeScan, GmailIsReadThroughAllMailTrashAndSpamOnly) {
  struct Case {
    const char* name;
    bool all_mail;
    std::vector<std::string> kept;
  } cases[] = {
      {"with All Mail", true, {"[Gmail]/All Mail", "[Gmail]/Spam", "[Gmail]/Trash"}},
      {"without All Mail everything is read", false, {"INBOX", "Work", "[Gmail]/Spam", "[Gmail]/Trash"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fixtures::FakeImap server(ca);
    scan_test::StoredAccount account("localhost", server.port(), "user", "pw");
    {
      std::lock_guard lock(server.mutex());
      server.capabilities = {"IMAP4rev1", "UIDPLUS", "MOVE", "X-GM-EXT-1"};
      server.folder("INBOX");
      server.folder("Work");
      // Without this folder, find_folder below gives null for its name and no message is added to
      // it.
      if (c.all_mail) server.folder("[Gmail]/All Mail", "\\HasNoChildren \\All");
      server.folder("[Gmail]/Spam", "\\HasNoChildren \\Junk");
      server.folder("[Gmail]/Trash", "\\HasNoChildren \\Trash");
      for (const char* f : {"INBOX", "Work", "[Gmail]/All Mail", "[Gmail]/Spam", "[Gmail]/Trash"})
        if (server.find_folder(f)) server.add(f, {.raw = "Subject: x\r\n\r\nbody\r\n"});
    }
    // An earlier reading under other names.
    db::MessageRow earlier;
    // UID 9 carries the only attachment of the test, since the server's messages are plain text.
    // "Old" is not on the server at all. "Work" is dropped when All Mail stands in for it, and
    // otherwise stays but must lose this message. Both ways the attachments table has to end
    // empty.
    earlier.uid = 9;
    earlier.attachments.push_back({"2", "a.pdf", "application/pdf", 5, false});
    for (const char* f : {"Work", "Old"}) {
      ASSERT_TRUE(db::upsert_folder(*account.index.conn(), account.account.id, f, 7, std::nullopt));
      ASSERT_TRUE(db::write_messages(*account.index.conn(), account.account.id, f, {earlier}));
    }
    auto summary = jobs::scan_command(*account.index.db, account.account.id, cancel, events);
    ASSERT_TRUE(summary) << summary.error().text();
    // Each folder read holds one message, so folders and new messages give the same number: 3 with
    // All Mail, 4 without. A larger number would mean INBOX and Work had been read beside All
    // Mail.
    EXPECT_EQ(summary->folders, c.kept.size());
    EXPECT_EQ(summary->new_messages, c.kept.size());
    // The order is by byte value, where capital letters come before "[", so INBOX and Work stand
    // ahead of the [Gmail] folders in `kept`.
    auto folders = db::query<std::string>(*account.index.conn(), "SELECT name FROM folders ORDER BY name",
                                          [](db::RowReader& r) { return r.text(0); });
    EXPECT_EQ(*folders, c.kept);
    EXPECT_EQ(account.index.count("SELECT count(*) FROM messages WHERE folder='Old'"), 0);
    EXPECT_EQ(account.index.count("SELECT count(*) FROM attachments"), 0);
  }
}

TEST_F(FakeScan, AConnectionDroppedMidBatchIsReadAgainWhole) {
  // 150 messages make one batch of 100 and one of 50, as the progress lines below show.
  put("INBOX", 150);
  fake.fault({"UID FETCH", A::DropAtByte, 1, 2000});
  auto summary = scan();
  ASSERT_TRUE(summary) << summary.error().text();
  EXPECT_TRUE(summary->errors.empty());
  // Both counts are needed: the summary shows that the repeated batch was not counted twice, the
  // table that its rows are neither lost nor doubled.
  EXPECT_EQ(summary->new_messages, 150u);
  EXPECT_EQ(count("SELECT count(*) FROM messages"), 150);
  // The whole list is compared, so the batch read twice may report its progress only once.
  EXPECT_EQ(events.lines("mensagens"), (std::vector<std::string>{"mensagens 100/150 INBOX · pasta 1/1",
                                                                 "mensagens 150/150 INBOX · pasta 1/1"}));
}

TEST_F(FakeScan, AFailedReconnectionFailsTheBatchAndTheScanGoesOn) {
  put("INBOX", 150);
  put("B", 5);
  fake.fault({"UID FETCH", A::DropAtByte, 1, 2000});
  refuse_login(2);  // the reconnection after the drop; the one after the folder error works
  auto summary = scan();
  ASSERT_TRUE(summary) << summary.error().text();
  // A folder that fails is named in the summary's errors while the scan still returns a value. A
  // refused first sign-in fails the whole result instead, as the command test further down shows.
  ASSERT_EQ(summary->errors.size(), 1u);
  EXPECT_EQ(summary->errors[0].rfind("INBOX: login recusado: nope", 0), 0u) << summary->errors[0];
  EXPECT_EQ(count("SELECT count(*) FROM messages WHERE folder='INBOX'"), 0);  // no half batch
  EXPECT_EQ(count("SELECT count(*) FROM messages WHERE folder='B'"), 5);
}

TEST_F(FakeScan, AFolderRenumberedWhileTheSessionIsLostIsLeftForTheNextScan) {
  put("INBOX", 150);
  put("B", 5);
  {
    // The first fetch loses the connection, and the server gives INBOX a new UIDVALIDITY meanwhile.
    std::lock_guard lock(fake.mutex());
    // The renumbering is done while the fetch is being answered, so it is in place before the scan
    // can reconnect. `done` limits it to the first fetch; the later ones, B's among them, are
    // answered as usual.
    fake.rewrite = [this, done = false](const std::string&, const std::string& line, std::string& reply,
                                        bool& close) mutable {
      if (done || line.rfind("UID FETCH ", 0) != 0) return;
      done = true;
      reply = "* BYE going away\r\n";
      close = true;
      fake.find_folder("INBOX")->uidvalidity = 8;
    };
  }
  auto summary = scan();
  ASSERT_TRUE(summary) << summary.error().text();
  EXPECT_EQ(summary->errors, std::vector<std::string>{"INBOX: a pasta mudou no servidor: analise de novo"});
  EXPECT_EQ(summary->new_messages, 5u);
  // Nothing read on the new session is filed under the UIDVALIDITY the folder row still holds.
  EXPECT_EQ(count("SELECT count(*) FROM messages WHERE folder='INBOX'"), 0);
  // The old value must stay in the row: it is the difference between 7 and 8 that tells the next
  // scan to start the folder again.
  EXPECT_EQ(count("SELECT uidvalidity FROM folders WHERE name='INBOX'"), 7);
  EXPECT_EQ(count("SELECT count(*) FROM messages WHERE folder='B'"), 5);
  // A scan with folder errors returns a summary but is logged as not ok. Only one scan has run so
  // far, so the query meets a single row.
  EXPECT_EQ(count("SELECT ok FROM ops_log"), 0);

  // The next scan sees the change at its EXAMINE and reads the folder afresh.
  auto again = scan();
  ASSERT_TRUE(again) << again.error().text();
  EXPECT_TRUE(again->errors.empty());
  EXPECT_EQ(count("SELECT count(*) FROM messages WHERE folder='INBOX'"), 150);
  EXPECT_EQ(count("SELECT uidvalidity FROM folders WHERE name='INBOX'"), 8);
}

// The steps depend on their order: the unknown id must leave no events and no log rows, because
// the failed scan is then compared with the complete event list.
TEST_F(FakeScan, TheCommandLogsEveryEndAndFailsWhenItCannotLog) {
  put("INBOX", 2);
  // Not found: no event, no log row.
  auto missing = jobs::scan_command(*stored.index.db, "no-such-id", cancel, events);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().text(), "conta não encontrada");
  EXPECT_TRUE(events.lines().empty());
  EXPECT_TRUE(stored.index.log_rows().empty());

  // A failed scan: "fim" with nothing in it, and a log row that is not ok.
  refuse_login(1);
  auto failed = scan();
  ASSERT_FALSE(failed);
  EXPECT_EQ(events.lines(), (std::vector<std::string>{"ligar 0/0 A ligar a localhost", "fim 0/0 "}));
  EXPECT_EQ(stored.index.log_rows().back(),
            "leitura|" + stored.account.id + "|Conta de teste: " + failed.error().text());
  EXPECT_EQ(count("SELECT ok FROM ops_log"), 0);

  // A scan that worked but cannot be logged fails the command with the log's error.
  stored.index.exec(
      "CREATE TRIGGER full BEFORE INSERT ON ops_log BEGIN SELECT RAISE(ABORT, 'registo cheio'); END");
  // The sign-in hook is still installed, but its count has passed 1, so this scan gets in.
  auto unlogged = scan();
  ASSERT_FALSE(unlogged);
  EXPECT_EQ(unlogged.error().text(), "registo cheio");
  // The messages stay stored although the command fails, so a log that cannot be written does not
  // undo the scan.
  EXPECT_EQ(count("SELECT count(*) FROM messages"), 2);
}

// With four errors the count says 4 but only a, b and c are listed. With none the text stops at "0
// erros", without a colon.
TEST(ScanLogDetail, CountsAndAtMostThreeErrors) {
  jobs::ScanSummary s;
  s.folders = 3;
  s.new_messages = 12;
  s.removed_messages = 2;
  s.partial = 1;
  EXPECT_EQ(jobs::scan_log_detail("Casa", s),
            "Casa · 3 pastas · 12 novas (1 sem estrutura) · 2 removidas · 0 erros");
  s.errors = {"a", "b", "c", "d"};
  EXPECT_EQ(jobs::scan_log_detail("Casa", s),
            "Casa · 3 pastas · 12 novas (1 sem estrutura) · 2 removidas · 4 erros: a | b | c");
}

// This goes through the dispatcher instead of calling the job directly, so it also covers the
// argument name, the JSON of the answer and the busy flag.
TEST_F(FakeScan, TheCommandAnswersTheSummaryAndFreesTheSlot) {
  put("INBOX", 2);
  app::AppState state;
  state.db = stored.index.db;
  app_test::RecordingDesktop desktop;
  app::Dispatcher dispatcher(app::command_table(), state, desktop);
  auto answer = app_test::call(dispatcher, "scan_account", {{"id", stored.account.id}});
  EXPECT_TRUE(answer.ok) << answer.json;
  // The text is compared whole, so the names of the fields and their order count as well as the
  // values.
  EXPECT_EQ(answer.json,
            R"({"folders":1,"newMessages":2,"removedMessages":0,"partial":0,"skipped":0,"errors":[]})");
  // A flag left set here would mean the slot was still taken after the answer had arrived.
  EXPECT_FALSE(state.busy->load());
  std::lock_guard lock(desktop.mutex);
  EXPECT_EQ(desktop.events.back().second.at("stage"), "fim");
}

}  // namespace
