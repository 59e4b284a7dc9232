// The scan against a real Dovecot: the index filled exactly, kept in line with the server's
// changes, its batches, progress and cancellation, and a folder that cannot be opened.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <regex>

#include "db/schema.hpp"
#include "db/statement.hpp"
#include "fixtures/dovecot_suite.hpp"
#include "fixtures/sample_mail.hpp"
#include "jobs/scan/scan_account.hpp"
#include "jobs/scan/scan_command.hpp"
#include "jobs/scan_support.hpp"

// POSIX leaves this declaration to the program. It stands outside the unnamed namespace because
// inside it would name another variable than the C library's.
extern char** environ;

namespace {

namespace fs = std::filesystem;

constexpr const char* kPassword = "scan-pw";
// sqlite_master lists every index of the table, so the count taken before a scan and after it
// shows whether one was dropped and not put back.
constexpr const char* kAttachmentIndexes =
    "SELECT count(*) FROM sqlite_master WHERE type='index' AND tbl_name='attachments'";

class DovecotScan : public fixtures::DovecotSuite {
 protected:
  static std::string new_user() { return DovecotSuite::new_user("scan", kPassword); }
  // Messages first..last into one folder, every third with attachments; every other one seen.
  void fill(const std::string& folder, int first, int last) {
    // For 1 to 12 this gives attachments to 3, 6, 9 and 12 and marks the odd ones seen. The last
    // argument grows with i, so no two messages of a run share it.
    for (int i = first; i <= last; ++i)
      server->deliver(user, folder, fixtures::sample_mail(i, i % 3 == 0),
                      i % 2 ? std::vector<std::string>{"\\Seen"} : std::vector<std::string>{},
                      1700000000 + i);
  }
  imap_src::ImapConn session() {
    auto c =
        imap_src::connect_with(server->host(), server->port(), user, imap_src::ImapAuth::Password{kPassword});
    if (!c) throw std::runtime_error(c.error().text());
    return std::move(*c);
  }
  // The folders as the server lists them, in its order.
  std::vector<std::string> listed() {
    auto c = session();
    auto f = c.folders();
    std::vector<std::string> names;
    for (const auto& x : *f) names.push_back(x.name);
    std::move(c).logout();
    return names;
  }
  util::Result<jobs::ScanSummary> scan() {
    return jobs::scan_command(*stored.index.db, stored.account.id, cancel, events);
  }
  void expect_index_is_server() {
    auto c = session();
    EXPECT_EQ(scan_test::index_image(*stored.index.conn(), stored.account.id), scan_test::server_image(c));
    std::move(c).logout();
  }
  // Every row of a query, its columns joined by "|".
  std::vector<std::string> table(const std::string& sql) {
    auto st = db::Statement::prepare(*stored.index.conn(), sql);
    EXPECT_TRUE(st) << sql;
    std::vector<std::string> rows;
    while (st->step().value_or(false)) {
      std::string line;
      for (int i = 0; i < sqlite3_column_count(st->raw()); ++i) {
        // sqlite3_column_text gives numbers as text and a null pointer for SQL NULL, which is
        // written out as the word NULL so that it differs from an empty string.
        const auto* text = sqlite3_column_text(st->raw(), i);
        line += (i ? "|" : "") + std::string(text ? reinterpret_cast<const char*>(text) : "NULL");
      }
      rows.push_back(line);
    }
    return rows;
  }
  std::string last_log() { return stored.index.log_rows().back(); }
  // The user's sign-ins the server has logged so far.
  std::size_t logins() {
    // The closing > keeps a user whose name begins with this one out of the count. Helpers such as
    // session() sign in too, so tests compare two readings around the scan.
    const std::string log = server->log(), marker = "Login: user=<" + user + ">";
    std::size_t n = 0;
    for (auto at = log.find(marker); at != std::string::npos; at = log.find(marker, at + 1)) ++n;
    return n;
  }

  // user must stay above stored: members are built in the order they are declared, and stored
  // takes the name.
  std::string user = new_user();
  scan_test::StoredAccount stored{server->host(), server->port(), user, kPassword};
  std::atomic<bool> cancel{false};
  scan_test::Events events;
};

TEST_F(DovecotScan, FirstScanFillsTheIndexExactlyAndASecondWritesNothing) {
  fill("INBOX", 1, 12);
  fill("Archive", 13, 17);
  fill("Relat&APM-rios", 18, 20);
  const auto attachment_indexes = stored.index.count(kAttachmentIndexes);
  auto first = scan();
  ASSERT_TRUE(first) << first.error().text();
  const std::size_t folders = listed().size();
  EXPECT_EQ(first->folders, folders);
  EXPECT_EQ(first->new_messages, 20u);
  EXPECT_EQ(first->removed_messages, 0u);
  EXPECT_EQ(first->partial, 0u);
  EXPECT_TRUE(first->errors.empty());
  expect_index_is_server();
  // Of messages 1 to 20, six are divisible by three: 3, 6, 9, 12, 15 and 18. Each brings one
  // inline attachment.
  EXPECT_EQ(stored.index.count("SELECT count(*) FROM attachments WHERE inline=1"), 6);
  // A first scan goes the bulk way: the order indexes it left out are there again when it ends.
  EXPECT_EQ(stored.index.count(kAttachmentIndexes), attachment_indexes);

  EXPECT_EQ(
      table(
          "SELECT name, special, server_count FROM folders WHERE name IN ('INBOX','Trash','Relat&APM-rios') "
          "ORDER BY name"),
      (std::vector<std::string>{"INBOX|NULL|12", "Relat&APM-rios|NULL|3", "Trash|trash|0"}));
  auto account = db::get_account(*stored.index.conn(), stored.account.id);
  ASSERT_TRUE(account);
  EXPECT_TRUE(account->last_scan);
  // 10 GiB. The shift needs the 64-bit type: 10 << 30 does not fit a 32-bit int.
  EXPECT_EQ(account->quota_limit, std::int64_t{10} << 30);
  EXPECT_GT(account->quota_used.value_or(0), 0);
  EXPECT_EQ(last_log(), "leitura|" + stored.account.id + "|Conta de teste · " + std::to_string(folders) +
                            " pastas · 20 novas (0 sem estrutura) · 0 removidas · 0 erros");
  EXPECT_EQ(stored.index.count("SELECT ok FROM ops_log ORDER BY id DESC LIMIT 1"), 1);

  // rowid is selected as well, so a row deleted and inserted again with the same values would
  // still show.
  const auto messages = table("SELECT rowid, * FROM messages ORDER BY rowid");
  const auto attachments = table("SELECT * FROM attachments ORDER BY id");
  auto second = scan();
  ASSERT_TRUE(second) << second.error().text();
  EXPECT_EQ(second->new_messages, 0u);
  EXPECT_EQ(second->removed_messages, 0u);
  EXPECT_EQ(table("SELECT rowid, * FROM messages ORDER BY rowid"), messages);
  EXPECT_EQ(table("SELECT * FROM attachments ORDER BY id"), attachments);
  // Three folders had new messages, each fewer than a hundred, so the first scan sends one batch
  // event per folder and the second adds none.
  EXPECT_TRUE(events.lines("mensagens").size() == 3u) << "only the first scan writes batches";
}

TEST_F(DovecotScan, NewDeletedAndMovedMessagesBetweenScans) {
  fill("INBOX", 1, 6);
  fill("Archive", 7, 8);
  ASSERT_TRUE(scan());
  {
    auto c = session();
    auto uidvalidity = c.select("INBOX");
    ASSERT_TRUE(uidvalidity);
    // Without a target the message is deleted; with one it is moved there. Both leave INBOX, which
    // makes two removals, and the moved one counts as new in Archive under another UID.
    ASSERT_TRUE(c.remove_uid({*uidvalidity, 2}, std::nullopt));
    ASSERT_TRUE(c.remove_uid({*uidvalidity, 3}, std::string("Archive")));
    std::move(c).logout();
  }
  fill("INBOX", 9, 11);
  auto again = scan();
  ASSERT_TRUE(again) << again.error().text();
  EXPECT_EQ(again->removed_messages, 2u);
  EXPECT_EQ(again->new_messages, 4u);  // three delivered, one moved in
  EXPECT_TRUE(again->errors.empty());
  expect_index_is_server();
}

TEST_F(DovecotScan, AChangedUidvalidityResetsTheFolder) {
  fill("Archive", 1, 4);
  fill("INBOX", 5, 6);
  ASSERT_TRUE(scan());
  // The server forgets the folder's UIDs: a new UIDVALIDITY, the same messages.
  const fs::path dir = server->maildir(user, "Archive");
  std::ifstream in(dir / "dovecot-uidlist");
  std::string uidlist((std::istreambuf_iterator<char>(in)), {});
  in.close();
  std::smatch m;
  ASSERT_TRUE(std::regex_search(uidlist, m, std::regex(" V([0-9]+) ")));
  const std::uint32_t old = static_cast<std::uint32_t>(std::stoul(m[1]));
  // The temporary stream is closed at the end of the statement, so the new header is written out
  // before the scan starts. The value goes up, as IMAP asks of a new UIDVALIDITY.
  std::ofstream(dir / "dovecot-uidlist")
      << std::regex_replace(uidlist, std::regex(" V[0-9]+ "), " V" + std::to_string(old + 7) + " ");
  // Dovecot's index files also hold the UIDVALIDITY; without them it has to go back to the edited
  // uidlist. remove() does not throw when a file is absent.
  for (const char* f : {"dovecot.index", "dovecot.index.log", "dovecot.index.cache"}) fs::remove(dir / f);

  auto again = scan();
  ASSERT_TRUE(again) << again.error().text();
  EXPECT_EQ(again->new_messages, 4u);
  EXPECT_EQ(again->removed_messages, 0u);  // the reset is not counted as removals
  EXPECT_EQ(stored.index.count("SELECT uidvalidity FROM folders WHERE name='Archive'"), old + 7);
  expect_index_is_server();
}

// The folders in the order the scan walked them, from its "pasta" events.
std::vector<std::string> walked(scan_test::Events& events) {
  std::vector<std::string> names;
  for (const auto& line : events.lines("pasta")) {
    // A line reads like "pasta 0/7 INBOX: a listar". The name starts after the second space and
    // ends at the last ": a listar", so spaces or colons within it survive.
    const auto from = line.find(' ', line.find(' ') + 1) + 1;
    names.push_back(line.substr(from, line.rfind(": a listar") - from));
  }
  return names;
}

TEST_F(DovecotScan, BatchesOfAHundredWithTheirProgress) {
  fill("INBOX", 1, 250);
  auto summary = jobs::scan_account(*stored.index.db, stored.account, cancel, events);
  ASSERT_TRUE(summary) << summary.error().text();
  // Dovecot lists its folders in no fixed order.
  auto names = walked(events);
  auto sorted = names, on_server = listed();
  std::sort(sorted.begin(), sorted.end());
  std::sort(on_server.begin(), on_server.end());
  ASSERT_EQ(sorted, on_server);
  const std::string n = std::to_string(names.size());
  std::vector<std::string> expected = {"ligar 0/0 A ligar a 127.0.0.1",
                                       "pastas 0/" + n + " " + n + " pastas encontradas"};
  // The folder position counts from 0 in "pasta" events and from 1 in the text of "mensagens"
  // events. 250 messages go as 100, 100 and 50, and the event gives the running total.
  for (std::size_t i = 0; i < names.size(); ++i) {
    expected.push_back("pasta " + std::to_string(i) + "/" + n + " " + names[i] + ": a listar");
    if (names[i] == "INBOX")  // a folder without new messages sends only its "pasta"
      for (const char* done : {"100", "200", "250"})
        expected.push_back(std::string("mensagens ") + done + "/250 INBOX · pasta " + std::to_string(i + 1) +
                           "/" + n);
  }
  expected.push_back("fim " + n + "/" + n + " Leitura concluída");
  EXPECT_EQ(events.lines(), expected);
  EXPECT_EQ(stored.index.count("SELECT count(*) FROM messages"), 250);
}

TEST_F(DovecotScan, ACancellationStopsBeforeTheNextBatchAndIsRecorded) {
  // In the second folder, and in the last one: there no later folder's check would notice it.
  const auto names = listed();
  const std::string n = std::to_string(names.size());
  for (std::size_t which : {std::size_t{2}, names.size()}) {
    SCOPED_TRACE(which);
    // fill() delivers to the member user, so it is changed here; stored still belongs to the first
    // user and is not used in this test.
    user = new_user();
    scan_test::StoredAccount account(server->host(), server->port(), user, kPassword);
    // Every folder gets 250 messages, whichever order this user's folders are listed in. The
    // numbers are a thousand apart so that no message is made twice.
    for (std::size_t i = 0; i < names.size(); ++i)
      fill(names[i], static_cast<int>(i) * 1000 + 1, static_cast<int>(i) * 1000 + 250);
    std::atomic<bool> stop{false};
    scan_test::Events seen;
    const std::string trigger = " · pasta " + std::to_string(which) + "/" + n;
    // The flag goes up from within the event of the first batch in the chosen folder, so the scan
    // sees it with that batch stored and the next not begun.
    seen.on_event = [&](const std::string& line) {
      if (line.rfind("mensagens 100/250 ", 0) == 0 && line.ends_with(trigger)) stop = true;
    };
    auto summary = jobs::scan_command(*account.index.db, account.account.id, stop, seen);
    ASSERT_TRUE(summary) << summary.error().text();
    EXPECT_EQ(summary->errors, std::vector<std::string>{"leitura cancelada"});
    const auto read = walked(seen);
    ASSERT_EQ(read.size(), which);  // no folder after it is read
    EXPECT_EQ(seen.lines().back(), "fim " + n + "/" + n + " Leitura concluída");
    // The folder is taken from the events, since its name depends on the order. With which at 2,
    // one full folder and one batch make 350 messages in all.
    EXPECT_EQ(account.index.count("SELECT count(*) FROM messages WHERE folder='" + read.back() + "'"), 100);
    EXPECT_EQ(account.index.count("SELECT count(*) FROM messages"), 100 + 250 * static_cast<int>(which - 1));
    // A cancelled scan still sets last_scan, yet is logged as not ok.
    EXPECT_EQ(account.index.count("SELECT count(*) FROM accounts WHERE last_scan IS NOT NULL"), 1);
    EXPECT_EQ(account.index.count("SELECT ok FROM ops_log ORDER BY id DESC LIMIT 1"), 0);
  }
}

TEST_F(DovecotScan, AFolderThatCannotBeOpenedIsNotedAndTheScanGoesOnOnANewSession) {
  fill("INBOX", 1, 2);
  fill("Archive", 3, 4);
  fill("Trash", 5, 6);
  const fs::path archive = server->maildir(user, "Archive");
  fs::permissions(archive, fs::perms::none);
  const std::size_t before = logins();
  auto summary = scan();
  // Given back before any assertion can leave the test, so that the directory can be entered and
  // removed again.
  fs::permissions(archive, fs::perms::owner_all);
  ASSERT_TRUE(summary) << summary.error().text();
  ASSERT_EQ(summary->errors.size(), 1u);
  EXPECT_EQ(summary->errors[0].rfind("Archive: ", 0), 0u) << summary->errors[0];
  // One sign-in for the scan and one for the session that replaces it after the failure.
  EXPECT_EQ(logins() - before, 2u);
  EXPECT_EQ(stored.index.count("SELECT count(*) FROM messages WHERE folder IN ('INBOX','Trash')"), 4);
  EXPECT_EQ(stored.index.count("SELECT ok FROM ops_log ORDER BY id DESC LIMIT 1"), 0);
  EXPECT_NE(last_log().find(" · 1 erros: Archive: "), std::string::npos) << last_log();
}

// A message forwarded forty times over, each forward attaching the one before, has a body
// structure nested deeper than the reader follows. The reply it comes in is still read: that
// message is indexed from its envelope and size alone, without attachment rows (so nothing can
// choose a part of it to cut), counted as read without structure, and its neighbours keep theirs,
// all on the scan's one session.
TEST_F(DovecotScan, AStructureNestedTooDeepLeavesOnlyThatMessageWithoutAttachments) {
  fill("INBOX", 1, 3);
  // Placed between ordinary messages, as UID 4, so that damage to the rest of the reply would show
  // in its neighbours.
  server->deliver(user, "INBOX", fixtures::forwarded_mail(4, 40));
  fill("INBOX", 5, 6);
  const std::size_t before = logins();
  auto summary = scan();
  ASSERT_TRUE(summary) << summary.error().text();
  EXPECT_EQ(logins() - before, 1u) << "nothing read again on a new session";
  EXPECT_EQ(summary->new_messages, 6u);
  EXPECT_EQ(summary->partial, 1u);
  EXPECT_EQ(summary->skipped, 0u);
  EXPECT_TRUE(summary->errors.empty());
  // The subquery counts attachment rows by the same three keys a message has, next to att_count,
  // so the two must agree. Messages 3 and 6 show 2 and 2, the deep one 0 and 0.
  EXPECT_EQ(table("SELECT m.uid, m.subject, m.size > 0, m.att_count, (SELECT count(*) FROM attachments a "
                  "WHERE a.account_id=m.account_id AND a.folder=m.folder AND a.uid=m.uid) FROM messages m "
                  "WHERE m.folder='INBOX' ORDER BY m.uid"),
            (std::vector<std::string>{"1|Relatório 1|1|0|0", "2|Relatório 2|1|0|0", "3|Relatório 3|1|2|2",
                                      "4|Fwd 40|1|0|0", "5|Relatório 5|1|0|0", "6|Relatório 6|1|2|2"}));
  EXPECT_NE(last_log().find(" · 6 novas (1 sem estrutura) · "), std::string::npos) << last_log();
  expect_index_is_server();
}

// The scan runs in a child process, killed with SIGKILL once its first batch is in.
TEST_F(DovecotScan, KilledMidScanTheIndexHoldsWholeBatchesAndTheNextScanCompletesIt) {
  fill("INBOX", 1, 1000);
  fill("Archive", 1001, 1200);
  const std::string path = (stored.index.dir() / "index.sqlite").string();
  int out[2];
  ASSERT_EQ(pipe(out), 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  std::string child = SCAN_CHILD;
  char* argv[] = {child.data(), const_cast<char*>(path.c_str()), stored.account.id.data(), nullptr};
  pid_t pid = -1;
  ASSERT_EQ(posix_spawn(&pid, child.c_str(), &actions, nullptr, argv, environ), 0);
  posix_spawn_file_actions_destroy(&actions);
  // The parent must close its copy of the write end, or fgets would wait forever should the child
  // end without a batch.
  close(out[1]);
  FILE* events_in = fdopen(out[0], "r");
  char line[4096];
  bool first_batch = false;
  while (!first_batch && fgets(line, sizeof line, events_in))
    first_batch = std::string(line).find("\"stage\":\"mensagens\"") != std::string::npos;
  // SIGKILL cannot be caught, so the child gets no chance to finish or roll back its work.
  kill(pid, SIGKILL);
  int status = 0;
  // Waits until the child is gone, so its locks on the index file are released before the file is
  // opened again.
  waitpid(pid, &status, 0);
  fclose(events_in);
  ASSERT_TRUE(first_batch);
  ASSERT_TRUE(WIFSIGNALED(status)) << "the scan ended before it was killed";

  // Opened as the program opens it at start-up.
  auto reopened = db::Connection::open(path);
  ASSERT_TRUE(reopened);
  ASSERT_TRUE(db::apply_schema(*reopened));
  *stored.index.db->lock() = std::move(*reopened);
  EXPECT_EQ(table("PRAGMA integrity_check"), std::vector<std::string>{"ok"});
  const auto held = stored.index.count("SELECT count(*) FROM messages");
  EXPECT_LT(held, 1200);
  for (const auto& [folder, total] : {std::pair{"INBOX", 1000}, {"Archive", 200}}) {
    const auto n =
        stored.index.count(std::string("SELECT count(*) FROM messages WHERE folder='") + folder + "'");
    // Each batch goes in as a unit of 100, so a count that is not a multiple of it would mean half
    // a batch was kept.
    EXPECT_TRUE(n % 100 == 0 || n == total) << folder << ": " << n;
  }
  // A message and its attachment rows must come in together: no stored att_count may differ from
  // the rows that exist.
  EXPECT_EQ(stored.index.count(
                "SELECT count(*) FROM messages m WHERE att_count != (SELECT count(*) FROM "
                "attachments a WHERE a.account_id=m.account_id AND a.folder=m.folder AND a.uid=m.uid)"),
            0);

  auto again = scan();
  ASSERT_TRUE(again) << again.error().text();
  // Whatever the killed scan stored counts as read: with 300 held, 900 are new.
  EXPECT_EQ(again->new_messages, static_cast<std::uint64_t>(1200 - held));
  expect_index_is_server();
}

}  // namespace
