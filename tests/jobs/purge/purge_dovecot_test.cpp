// The Trash purge against a real Dovecot, on messages the archive run exported and moved there:
// it deletes exactly the copied messages and nothing else. Every test ends by checking that each
// message that left the Trash has a local file with exactly its bytes.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <thread>

#include "db/accounts.hpp"
#include "fixtures/dovecot_suite.hpp"
#include "fixtures/raw_session.hpp"
#include "jobs/archive/archive_mailbox.hpp"
#include "jobs/human_size.hpp"
#include "keyring/secrets.hpp"
#include "util/uuid.hpp"

namespace {

namespace fs = std::filesystem;
using archive_test::kPassword;
using archive_test::mail;
using archive_test::Mailbox;
using jobs::ArchiveMode;

// Each test gets a new user on the Dovecot server and a mailbox for it. trashed() makes the
// records by a real export and move, and purge() compares the Trash before and after, so a test
// that goes through it checks the copies without asking for it.
class PurgeDovecot : public fixtures::DovecotSuite {
 protected:
  // Messages of 2019 exported and moved to the Trash; answers their bytes.
  std::vector<std::string> trashed(const std::vector<std::string>& ids) {
    // The bytes come back in the order of the ids, and the subject is "Assunto " plus the id;
    // tests index the result and build the expected error texts on both.
    std::vector<std::string> raws;
    for (const auto& id : ids) {
      raws.push_back(mail(id, "Assunto " + id));
      box.put("INBOX", raws.back());
    }
    // After the deliveries and before the run, so that the index knows the messages when the
    // archive starts.
    box.scan();
    auto r = box.run(ArchiveMode::ExportAndTrash);
    // A message that was not moved would make every later count wrong, so the setup is checked
    // here. The error is read only when there is no result.
    EXPECT_TRUE(r && r->ok == ids.size()) << (r ? "" : r.error().text());
    return raws;
  }
  std::string backup_of(const std::string& id) {
    return db_text("SELECT backup_path FROM trashed WHERE message_id='" + id + "'");
  }
  std::string db_text(const std::string& sql) {
    auto st = db::Statement::prepare(*box.stored.index.conn(), sql);
    EXPECT_TRUE(st && st->step().value_or(false)) << sql;
    // The text belongs to the statement, which ends with this function; returning a std::string
    // copies it in time.
    return reinterpret_cast<const char*>(sqlite3_column_text(st->raw(), 0));
  }
  // The purge, with the check that ends every purge test.
  util::Result<jobs::RunResult> purge() {
    // Has to be read before the purge, since afterwards the server no longer has the bytes to
    // compare with the local files.
    const auto before = box.contents("Trash");
    auto r = box.purge();
    // Kept in the fixture, so a test can compare what really left the Trash with the figures the
    // job reports.
    deleted = archive_test::expect_deleted_are_copied(before, box.contents("Trash"), box.dest.path());
    return r;
  }
  // One line per record, starting with its state and a bar, which is why tests compare only the
  // prefix, such as "purged|".
  std::vector<std::string> states() {
    return archive_test::trash_rows(*box.stored.index.conn(), box.stored.account.id);
  }

  Mailbox box{*server, new_user("purga", kPassword)};
  std::size_t deleted = 0;
};

TEST_F(PurgeDovecot, DeletesExactlyTheExportedMessagesAndNothingElse) {
  const auto raws = trashed({"a@x", "b@x", "c@x"});
  // Not ours: another message, and a list copy of "a@x" 200 bytes larger.
  const std::string other = mail("z@x", "Outro");
  // It has the Message-ID and the subject of one of ours, so a purge that matched by these alone
  // could delete it as well.
  const std::string list_copy = mail("a@x", "Assunto a@x", "Tue, 5 Mar 2019 14:03:22 +0000", 240);
  box.put("Trash", other);
  box.put("Trash", list_copy);

  auto r = purge();
  ASSERT_TRUE(r) << r.error().text();
  EXPECT_EQ(r->ok, 3u);
  EXPECT_EQ(r->failed, 0u);
  EXPECT_TRUE(r->errors.empty());
  const auto freed = static_cast<std::int64_t>(raws[0].size() + raws[1].size() + raws[2].size());
  EXPECT_EQ(r->freed, freed);
  EXPECT_EQ(deleted, 3u);
  auto left = box.contents("Trash");
  ASSERT_EQ(left.size(), 2u);
  // The contents are ordered by UID, so the message put first is at the beginning and the list
  // copy at the end.
  EXPECT_EQ(left.begin()->second, other);
  EXPECT_EQ(left.rbegin()->second, list_copy);
  for (const auto& s : states()) EXPECT_EQ(s.substr(0, 7), "purged|");
  EXPECT_EQ(box.last_log(), "libertar-lixo|" + box.stored.account.id +
                                "|Conta de teste · 3 e-mails apagados de vez do Lixo · " +
                                jobs::human_size(freed));
  // Last, the Trash read again: the two messages put there after the scan are in the index now.
  auto lines = box.events.lines();
  // Only the last five events are compared: the start of the purge for this account, then the
  // reading of the changed folder.
  EXPECT_EQ(std::vector<std::string>(lines.end() - 5, lines.end()),
            (std::vector<std::string>{
                "lixo 0/3 Conta de teste: a ver o Lixo", "releitura 0/1 A ler de novo as pastas alteradas",
                "pasta 0/1 Trash: a listar", "mensagens 2/2 Trash · pasta 1/1", "fim 1/1 Concluído"}));
  EXPECT_EQ(box.indexed("Trash"), 2);

  // Nothing pending: no session, no log row.
  const auto rows = box.stored.index.log_rows().size();
  // The records are purged by now, so a second run finds none pending and reports neither success
  // nor failure.
  auto again = purge();
  ASSERT_TRUE(again);
  EXPECT_EQ(again->ok + again->failed, 0u);
  EXPECT_EQ(box.stored.index.log_rows().size(), rows);
}

TEST_F(PurgeDovecot, ABackupThatIsNotExactlyTheMessageIsRefusedAndTheServerCopyKept) {
  // The ids are in the order of the cases below, which take raws[0] to raws[2] by position.
  const auto raws = trashed({"curta@x", "longa@x", "outra@x", "falta@x", "fila@x"});
  enum class Now { Bytes, Removed, Fifo };
  struct Case {
    const char* id;
    Now now;
    std::string bytes = {};  // what the backup holds now
  } cases[] = {
      {"curta@x", Now::Bytes, raws[0].substr(0, raws[0].size() - 1)},
      {"longa@x", Now::Bytes, raws[1] + "x"},
      {"outra@x", Now::Bytes, std::string(raws[2]).replace(raws[2].size() - 3, 1, "y")},
      {"falta@x", Now::Removed},
      // Opened for reading, a named pipe with no writer would hold the purge for good.
      {"fila@x", Now::Fifo},
  };
  // Each case spoils its backup in another way: one byte short, one byte long, same length with
  // one byte changed, missing, or no regular file. A check of existence or size alone would let
  // the third through.
  for (const auto& c : cases) {
    const std::string path = backup_of(c.id);
    if (c.now == Now::Bytes) {
      archive_test::write_file(path, c.bytes);
      continue;
    }
    // The pipe case needs this too, because mkfifo fails when the path already exists.
    fs::remove(path);
    if (c.now == Now::Fifo) {
      ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
    }
  }
  auto r = purge();
  // Refused messages are counted in the result and do not make the purge itself fail.
  ASSERT_TRUE(r) << r.error().text();
  EXPECT_EQ(r->ok, 0u);
  EXPECT_EQ(r->failed, std::size(cases));
  ASSERT_EQ(r->errors.size(), std::size(cases));
  // All five get the same wording, whatever is wrong with the copy, and in the order in which they
  // were exported.
  for (std::size_t i = 0; i < std::size(cases); ++i)
    EXPECT_EQ(r->errors[i], "Assunto " + std::string(cases[i].id) + ": cópia em falta em " +
                                backup_of(cases[i].id) + "; não apaguei");
  EXPECT_EQ(deleted, 0u);
  EXPECT_EQ(box.contents("Trash").size(), std::size(cases));
  // The state stays pending, so the record is tried again by the next purge, as the last part of
  // this test does.
  for (const auto& s : states()) EXPECT_EQ(s.substr(0, 8), "pending|");
  EXPECT_NE(box.last_log().find("0 e-mails apagados de vez do Lixo · 0 KB"), std::string::npos);

  // Put back as it was, the copy passes.
  archive_test::write_file(backup_of("longa@x"), raws[1]);
  // One copy is right again and the other four are still wrong, hence exactly one deletion.
  auto again = purge();
  ASSERT_TRUE(again);
  EXPECT_EQ(again->ok, 1u);
  EXPECT_EQ(deleted, 1u);
}

TEST_F(PurgeDovecot, OfTwoTrashMessagesSharingMessageIdAndSizeOnlyTheCopiedOneGoes) {
  struct Case {
    const char* name;
    const char* forget;  // what the record loses before the purge
  } cases[] = {
      {"the UID recorded at the move", nullptr},
      {"without it, the bytes decide", "UPDATE trashed SET trash_uid=NULL, trash_uidvalidity=NULL"},
      {"a Trash made again since the move", "UPDATE trashed SET trash_uidvalidity=trash_uidvalidity+1"},
      {"a record of an earlier build, which names no folder", "UPDATE trashed SET trash_folder=NULL"},
  };
  // A new user for each row, so that the Trash holds only one pair: ours and the sibling.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Mailbox fresh{*server, new_user("irmao", kPassword)};
    const std::string ours = mail("igual@x", "Igual", "Tue, 5 Mar 2019 14:03:22 +0000");
    std::string sibling = ours;
    sibling.replace(sibling.size() - 3, 1, "y");  // same Message-ID, same length, other bytes
    fresh.put("Trash", sibling);                  // before ours: the lower UID
    fresh.put("INBOX", ours);
    fresh.scan();
    auto moved = fresh.run(ArchiveMode::ExportAndTrash);
    ASSERT_TRUE(moved && moved->ok == 1u);
    // A null leaves the record as the move wrote it. The others take away the means of trusting
    // the recorded UID: an IMAP UID names a message only within its folder and under the same
    // UIDVALIDITY. The sibling has the lower UID, so taking the first match by id and size would
    // delete the wrong one.
    if (c.forget) fresh.stored.index.exec(c.forget);
    const auto before = fresh.contents("Trash");
    // Called on the fresh mailbox itself, since the fixture's purge() looks at the Trash of box;
    // the check of the copies is therefore repeated here.
    auto r = fresh.purge();
    ASSERT_TRUE(r) << r.error().text();
    const auto after = fresh.contents("Trash");
    EXPECT_EQ(archive_test::expect_deleted_are_copied(before, after, fresh.dest.path()), 1u);
    EXPECT_EQ(r->ok, 1u);
    ASSERT_EQ(after.size(), 1u);
    EXPECT_EQ(after.begin()->second, sibling);
  }
}

TEST_F(PurgeDovecot, TwoRecordsOfOneMessageDeleteItOnceAndCountItOnce) {
  const auto raws = trashed({"um@x"});
  // Copies the row with its UID, so two records point at one server message. The state is not in
  // the list and takes the column's default.
  box.stored.index.exec(
      "INSERT INTO trashed "
      "(account_id,message_id,size,backup_path,subject,ts,sha256,trash_uid,trash_uidvalidity,trash_folder) "
      "SELECT "
      "account_id,message_id,size,backup_path,subject,ts,sha256,trash_uid,trash_uidvalidity,trash_folder "
      "FROM trashed");
  auto r = purge();
  ASSERT_TRUE(r) << r.error().text();
  // Records and messages are counted apart: both records succeed, while the bytes freed and the
  // number in the log count the single deletion.
  EXPECT_EQ(r->ok, 2u);
  EXPECT_EQ(r->freed, static_cast<std::int64_t>(raws[0].size()));
  EXPECT_EQ(deleted, 1u);
  EXPECT_EQ(states().size(), 2u);
  for (const auto& s : states()) EXPECT_EQ(s.substr(0, 7), "purged|");
  EXPECT_NE(box.last_log().find("· 1 e-mails apagados de vez do Lixo · "), std::string::npos);
}

TEST_F(PurgeDovecot, AMessageNoLongerInTheTrashIsGoneWhateverItsBackup) {
  trashed({"ido@x", "fica@x"});
  // With its backup gone this message would be refused if it were still in the Trash. Its absence
  // there has to be settled before the backup is looked at.
  fs::remove(backup_of("ido@x"));
  {
    auto c = box.session();
    ASSERT_TRUE(c.select("Trash"));
    // The UID comes from the record, so exactly the message the record names is taken away.
    const auto uid = static_cast<std::uint32_t>(
        std::stoul(db_text("SELECT trash_uid FROM trashed WHERE message_id='ido@x'")));
    ASSERT_TRUE(fixtures::raw_session(c).uid_store(std::to_string(uid), "+FLAGS.SILENT (\\Deleted)"));
    // UID EXPUNGE removes only the given UID among the messages marked deleted, so "fica@x" stays
    // for the purge.
    ASSERT_TRUE(fixtures::raw_session(c).uid_expunge(std::to_string(uid)));
    std::move(c).logout();
  }
  auto r = purge();
  ASSERT_TRUE(r) << r.error().text();
  // A message already gone is neither a success nor a failure: only "fica@x" counts.
  EXPECT_EQ(r->ok, 1u);
  EXPECT_EQ(r->failed, 0u);
  EXPECT_EQ(states()[0].substr(0, 5), "gone|");
  EXPECT_EQ(states()[1].substr(0, 7), "purged|");
  EXPECT_TRUE(box.contents("Trash").empty());
}

TEST_F(PurgeDovecot, CancelBetweenAccountsFinishesTheFirstAndLeavesTheSecond) {
  trashed({"um@x"});
  // A second account in the same index, with its own exported message in its Trash.
  const std::string other_user = new_user("purga", kPassword);
  // A copy keeps the server's host and port; the id, label and user name are what set the second
  // account apart.
  db::Account second = box.stored.account;
  second.id = util::new_uuid();
  second.label = "Segunda";
  second.username = other_user;
  ASSERT_TRUE(db::insert_account(*box.stored.index.conn(), second));
  ASSERT_TRUE(keyring::save_secret(second.id, kPassword));
  box.stored.keyring.keys.push_back(second.id);
  server->deliver(other_user, "INBOX", mail("dois@x", "Dois"));
  // This account goes through the job functions directly, in the same order as trashed(): scan,
  // then export and move. Both accounts then have one pending record in the same index.
  ASSERT_TRUE(jobs::scan_command(*box.stored.index.db, second.id, box.cancel, box.events));
  ASSERT_TRUE(jobs::run_archive(
      *box.stored.index.db,
      {second.id, archive_test::kCutoff, {}, ArchiveMode::ExportAndTrash, box.dest.path().string()},
      box.cancel, box.events));
  // The ids are random, so either account may come first, and the purge takes them in order of id.
  // The expectations below follow whichever order this run got.
  const bool ours_first = box.stored.account.id < second.id;
  box.events.on_event = [&](const std::string& line) {
    // The event comes when an account's purge has begun, so the request to stop arrives in the
    // middle of the first account, which must still be finished.
    if (line.starts_with("lixo ")) box.cancel = true;
  };
  Mailbox other{*server, other_user};  // a reader of the second account's Trash
  const auto other_before = other.contents("Trash");
  auto r = purge();
  // The fixture's purge() compares only the Trash of box. When the second account goes first, its
  // deletion is checked here.
  archive_test::expect_deleted_are_copied(other_before, other.contents("Trash"), box.dest.path());
  ASSERT_TRUE(r) << r.error().text();
  EXPECT_EQ(r->ok, 1u);
  EXPECT_EQ(deleted, ours_first ? 1u : 0u);
  EXPECT_TRUE(r->errors.empty());
  // A cancelled purge still ends with the closing event, and above it reports no error for the
  // account it left out.
  EXPECT_EQ(box.events.lines().back(), "fim 1/1 Concluído");
  auto pending_of = [&](const std::string& id) {
    return box.stored.index.count("SELECT count(*) FROM trashed WHERE state='pending' AND account_id='" + id +
                                  "'");
  };
  // Exactly one of the two accounts has its record still pending, and the Trash of box agrees with
  // that.
  EXPECT_EQ(pending_of(box.stored.account.id), ours_first ? 0 : 1);
  EXPECT_EQ(pending_of(second.id), ours_first ? 1 : 0);
  EXPECT_EQ(box.contents("Trash").size(), ours_first ? 0u : 1u);
}

// Another client (a phone on the same account) expunges a message of the folder while the archive
// moves its group and while the purge deletes: the server tells it in the replies of whichever
// command comes next. No fault is said, each job finishes its account, and the figures are the
// server's.
TEST_F(PurgeDovecot, AnotherClientsExpungesMeanwhileAreNoFault) {
  std::vector<std::string> raws;
  for (const auto& id : {"a@x", "b@x", "c@x"}) {
    raws.push_back(mail(id, "Assunto " + std::string(id)));
    box.put("INBOX", raws.back());
  }
  // Not one of the three that the archive moves: it is there for the other client to remove, and
  // ok stays 3.
  box.put("INBOX", mail("phone@x", "Do telefone", "Mon, 1 Apr 2024 10:00:00 +0000"));
  box.put("Trash", mail("phone-trash@x", "Do telefone no Lixo"));
  box.scan();
  // The other client removes `subject`'s message from `folder` a moment after the job began.
  std::thread phone;
  auto expunge_soon = [&](std::string folder, std::string subject) {
    // Folder and subject are captured by value, because the thread goes on after this call has
    // returned and its parameters are gone.
    phone = std::thread([this, folder, subject] {
      std::this_thread::sleep_for(std::chrono::milliseconds(30));
      auto c = box.session();
      const auto held = archive_test::folder_contents(c, folder);  // read-only
      auto uidvalidity = c.select(folder);
      ASSERT_TRUE(uidvalidity);
      for (const auto& [uid, raw] : held) {
        // The line end is part of the search, so "Do telefone" does not also match "Do telefone no
        // Lixo".
        if (raw.find("Subject: " + subject + "\r\n") != std::string::npos) {
          ASSERT_TRUE(c.delete_uids(*uidvalidity, {uid}));
        }
      }
      std::move(c).logout();
    });
  };
  box.events.on_event = [&, started = false](const std::string& line) mutable {
    // Only the first of these events starts the thread: assigning to a std::thread that is still
    // joinable ends the program.
    if (!started && line.starts_with("mensagem ")) {
      started = true;
      expunge_soon("INBOX", "Do telefone");
    }
  };
  auto r = box.run(ArchiveMode::ExportAndTrash);
  // Joined before the checks, both because they need the other client's deletion done and because
  // a failed ASSERT returns, and destroying a joinable thread ends the program. If the event never
  // came there is nothing to join.
  if (phone.joinable()) phone.join();
  ASSERT_TRUE(r) << r.error().text();
  EXPECT_EQ(r->ok, 3u);
  EXPECT_EQ(r->failed, 0u);
  EXPECT_TRUE(r->errors.empty()) << r->errors.front();
  EXPECT_TRUE(box.contents("INBOX").empty());
  // The three moved messages and the one the other client is about to remove during the purge.
  EXPECT_EQ(box.contents("Trash").size(), 4u);

  box.events.on_event = [&](const std::string& line) {
    if (line.starts_with("lixo ")) expunge_soon("Trash", "Do telefone no Lixo");
  };
  // Not the fixture's purge(): the other client's message leaves the Trash with no local copy,
  // which the check there would report.
  auto p = box.purge();
  if (phone.joinable()) phone.join();
  ASSERT_TRUE(p) << p.error().text();
  EXPECT_EQ(p->ok, 3u);
  EXPECT_EQ(p->failed, 0u);
  EXPECT_TRUE(p->errors.empty()) << p->errors.front();
  // The message removed by the other client adds nothing: the sum holds our three and no more.
  EXPECT_EQ(p->freed, static_cast<std::int64_t>(raws[0].size() + raws[1].size() + raws[2].size()));
  EXPECT_TRUE(box.contents("Trash").empty());
  for (const auto& row : states()) EXPECT_TRUE(row.starts_with("purged|")) << row;
  EXPECT_NE(box.last_log().find("3 e-mails apagados de vez do Lixo"), std::string::npos) << box.last_log();
}

}  // namespace
