// The archive run and the purge against the scripted server, for what a real server cannot show:
// Gmail's labels in place of folders, a server without UIDPLUS, a header reply that lacks a header,
// a server that allows one session only, a folder that a second session finds recreated.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>

#include "app/app_test_support.hpp"
#include "app/command_table.hpp"
#include "app/dispatcher.hpp"
#include "archive_support.hpp"
#include "db/folders.hpp"
#include "db/message_batch.hpp"
#include "db/trash.hpp"
#include "imap_src/fake_fixture.hpp"
#include "jobs/archive/archive_run.hpp"
#include "jobs/purge/purge_trash.hpp"
#include "jobs/purge/trash_map.hpp"
#include "jobs/scan_support.hpp"
#include "jobs/write_verified.hpp"
#include "keyring/secrets.hpp"

namespace {

using archive_test::mail;

class ArchiveFake : public fake_fixture::FakeTest {
 protected:
  // A folder of the index as a scan would have left it (the fake's UIDVALIDITY is 7).
  void index_folder(const std::string& name, const std::optional<std::string>& special,
                    const std::vector<db::MessageRow>& rows = {}) {
    ASSERT_TRUE(db::upsert_folder(*stored.index.conn(), stored.account.id, name, 7, special));
    ASSERT_TRUE(db::write_messages(*stored.index.conn(), stored.account.id, name, rows));
  }
  // A message of the fake's Trash with a good backup and a record; `at_uid`: the UID recorded.
  std::uint32_t trashed(const std::string& id, bool at_uid = true) {
    return trashed_in(fake, stored.account.id, id, at_uid);
  }
  // The same on `server`, for the account `account_id` of the index.
  std::uint32_t trashed_in(fixtures::FakeImap& server, const std::string& account_id, const std::string& id,
                           bool at_uid = true) {
    const std::string raw = mail(id, "Assunto " + id);
    std::uint32_t uid;
    {
      std::lock_guard lock(server.mutex());
      uid = server.add("Trash", {.raw = raw});
    }
    const auto path = backups.path() / (id + ".eml");
    archive_test::write_file(path, raw);
    db::TrashCopy copy{jobs::sha256_hex(raw), std::nullopt, std::nullopt, std::nullopt};
    if (at_uid) copy = {copy.sha256, uid, 7, "Trash"};
    EXPECT_TRUE(db::record_trashed(*stored.index.conn(), account_id, id,
                                   static_cast<std::int64_t>(raw.size()), path.string(), "Assunto " + id,
                                   copy));
    return uid;
  }
  // What the scripted server does before each command from now on (none: nothing more).
  void script(std::function<void(fixtures::FakeImap&, const std::string& line)> hook) {
    std::lock_guard lock(fake.mutex());
    fake.before_command = std::move(hook);
  }
  archive_test::FolderContents trash_now() {
    archive_test::FolderContents out;
    for (const auto& m : messages(fake, "Trash")) out[m.uid] = m.raw;
    return out;
  }
  // `count` messages in the INBOX, indexed; answers their bytes.
  std::vector<std::string> inbox_of(const std::string& tag, int count) {
    std::vector<std::pair<std::string, std::string>> messages;  // subject, bytes
    for (int i = 0; i < count; ++i) {
      const std::string subject = tag + std::to_string(i);
      messages.emplace_back(subject, mail(subject + "@x", subject));
    }
    return inbox_with(messages);
  }
  std::vector<std::string> inbox_with(const std::vector<std::pair<std::string, std::string>>& messages) {
    std::vector<std::string> raws;
    std::vector<db::MessageRow> rows;
    for (const auto& [subject, raw] : messages) {
      raws.push_back(raw);
      db::MessageRow row;
      {
        std::lock_guard lock(fake.mutex());
        row.uid = fake.add("INBOX", {.raw = raw});
      }
      row.subject = subject;
      row.date = 1551794602;
      row.size = static_cast<std::int64_t>(raw.size());
      rows.push_back(row);
    }
    index_folder("INBOX", std::nullopt, rows);
    return raws;
  }
  std::vector<std::string> inbox_of_two(const std::string& tag) { return inbox_of(tag, 2); }
  util::Result<jobs::RunResult> export_and_trash() {
    return jobs::run_archive(
        *stored.index.db,
        {stored.account.id, 1672531200, {}, jobs::ArchiveMode::ExportAndTrash, backups.path().string()},
        cancel, events);
  }
  util::Result<jobs::RunResult> server_folder() {
    return jobs::run_archive(*stored.index.db,
                             {stored.account.id, 1672531200, {}, jobs::ArchiveMode::ServerFolder, {}}, cancel,
                             events);
  }
  std::size_t sign_ins() {
    const auto all = fake.commands();
    return static_cast<std::size_t>(
        std::count_if(all.begin(), all.end(), [](const std::string& c) { return c.starts_with("LOGIN "); }));
  }
  // The SELECTs of `folder` after the first see it under another UIDVALIDITY.
  void recreated_for_later_sessions(const std::string& folder) {
    std::lock_guard lock(fake.mutex());
    fake.rewrite = [folder, seen = 0](const std::string&, const std::string& line, std::string& reply,
                                      bool&) mutable {
      if (line != "SELECT " + folder && line != "SELECT \"" + folder + "\"") return;
      if (++seen == 1) return;
      if (auto at = reply.find("[UIDVALIDITY 7]"); at != std::string::npos)
        reply.replace(at, 15, "[UIDVALIDITY 8]");
    };
  }
  util::Result<jobs::RunResult> purge() {
    const auto before = trash_now();
    auto r = jobs::purge_trash(*stored.index.db, std::nullopt, cancel, events);
    archive_test::expect_deleted_are_copied(before, trash_now(), backups.path());
    return r;
  }
  std::vector<std::string> states() {
    return archive_test::trash_rows(*stored.index.conn(), stored.account.id);
  }

  scan_test::StoredAccount stored{"localhost", fake.port(), "user", "pw"};
  std::atomic<bool> cancel{false};
  scan_test::Events events;
  archive_test::TempDir backups;
};

TEST_F(ArchiveFake, GmailRefusesServerFoldersAndNothingMoves) {
  fake.gmail();
  {
    std::lock_guard lock(fake.mutex());
    fake.add("[Gmail]/All Mail", {.raw = mail("a@x", "A")});
    fake.add("[Gmail]/All Mail", {.raw = mail("b@x", "B")});
  }
  std::vector<db::MessageRow> rows(2);
  for (std::uint32_t i = 0; i < 2; ++i) {
    rows[i].uid = i + 1;
    rows[i].subject = i ? "B" : "A";
    rows[i].date = 1551794602;
    rows[i].size = 100;
  }
  index_folder("[Gmail]/All Mail", "all", rows);
  index_folder("[Gmail]/Trash", "trash");
  auto r = jobs::run_archive(*stored.index.db,
                             {stored.account.id, 1672531200, {}, jobs::ArchiveMode::ServerFolder, {}}, cancel,
                             events);
  ASSERT_TRUE(r) << r.error().text();
  EXPECT_EQ(r->ok, 0u);
  EXPECT_EQ(r->failed, 2u);
  const std::string text =
      ": no Gmail as pastas são etiquetas: use \"Exportar e libertar\" ou crie um filtro de etiqueta no "
      "próprio "
      "Gmail";
  EXPECT_EQ(r->errors,
            (std::vector<std::string>{"[Gmail]/All Mail · A" + text, "[Gmail]/All Mail · B" + text}));
  EXPECT_EQ(messages(fake, "[Gmail]/All Mail").size(), 2u);
  for (const auto& c : fake.commands()) EXPECT_EQ(c.find("MOVE"), std::string::npos) << c;
  EXPECT_EQ(stored.index.count("SELECT ok FROM ops_log WHERE action='arquivar-no-servidor'"), 0);
  EXPECT_EQ(stored.index.count("SELECT count(*) FROM messages"), 2);
}

TEST_F(ArchiveFake, WithoutUidplusNothingIsDeletedAndTheMatchedRecordsStayPending) {
  {
    std::lock_guard lock(fake.mutex());
    fake.capabilities = {"IMAP4rev1", "MOVE"};
    fake.folder("Trash", "\\HasNoChildren \\Trash");
  }
  index_folder("Trash", "trash");
  trashed("a@x");
  auto r = purge();
  ASSERT_TRUE(r) << r.error().text();
  EXPECT_EQ(r->errors,
            std::vector<std::string>{"Conta de teste: o servidor não suporta UIDPLUS: não é possível "
                                     "apagar só estas mensagens"});
  EXPECT_EQ(r->ok, 0u);
  EXPECT_EQ(messages(fake, "Trash").size(), 1u);
  EXPECT_EQ(states(), std::vector<std::string>{"pending|a@x|" +
                                               std::to_string(mail("a@x", "Assunto a@x").size()) + "|1|1"});
  // With nothing to delete the same server completes the account and logs it.
  {
    std::lock_guard lock(fake.mutex());
    fake.find_folder("Trash")->messages.clear();
  }
  auto again = purge();
  ASSERT_TRUE(again) << again.error().text();
  EXPECT_EQ(states()[0].substr(0, 5), "gone|");
  EXPECT_NE(stored.index.log_rows().back().find("libertar-lixo|"), std::string::npos);
}

// A purge of every account runs each on its own: the first, on a server without UIDPLUS, is
// named on its line and keeps its record pending; the one after it is purged and logged.
TEST_F(ArchiveFake, OneAccountsRefusalTouchesNoOther) {
  fixtures::FakeImap healthy(ca);
  {
    std::lock_guard lock(fake.mutex());
    fake.capabilities = {"IMAP4rev1", "MOVE"};
    fake.folder("Trash", "\\HasNoChildren \\Trash");
  }
  {
    std::lock_guard lock(healthy.mutex());
    healthy.folder("Trash", "\\HasNoChildren \\Trash");
  }
  index_folder("Trash", "trash");
  // Sorted after the first: account ids are taken in ascending order.
  db::Account second = stored.account;
  second.id = "~" + stored.account.id;
  second.label = "Outra conta";
  second.port = healthy.port();
  ASSERT_TRUE(db::insert_account(*stored.index.conn(), second));
  ASSERT_TRUE(keyring::save_secret(second.id, "pw"));
  stored.keyring.keys.push_back(second.id);
  ASSERT_TRUE(db::upsert_folder(*stored.index.conn(), second.id, "Trash", 7, "trash"));
  trashed("a@x");
  const std::string b = mail("b@x", "Assunto b@x");
  trashed_in(healthy, second.id, "b@x");
  auto r = jobs::purge_trash(*stored.index.db, std::nullopt, cancel, events);
  ASSERT_TRUE(r) << r.error().text();
  EXPECT_EQ(r->errors, std::vector<std::string>{"Conta de teste: o servidor não suporta UIDPLUS: não é "
                                                "possível apagar só estas mensagens"});
  EXPECT_EQ(r->ok, 1u);
  EXPECT_EQ(r->freed, static_cast<std::int64_t>(b.size()));
  EXPECT_EQ(messages(fake, "Trash").size(), 1u);
  EXPECT_TRUE(messages(healthy, "Trash").empty());
  EXPECT_EQ(states()[0].substr(0, 8), "pending|");
  const auto theirs = archive_test::trash_rows(*stored.index.conn(), second.id);
  ASSERT_EQ(theirs.size(), 1u);
  EXPECT_EQ(theirs[0].substr(0, 7), "purged|");
  EXPECT_NE(stored.index.log_rows().back().find("Outra conta · 1 e-mails apagados de vez do Lixo"),
            std::string::npos)
      << stored.index.log_rows().back();
}

TEST_F(ArchiveFake, AHeaderTheServerDidNotSendKeepsTheUndecidedRecordsPending) {
  {
    std::lock_guard lock(fake.mutex());
    fake.folder("Trash", "\\HasNoChildren \\Trash");
  }
  index_folder("Trash", "trash");
  trashed("lido@x");
  const std::uint32_t unread = trashed("ilegivel@x");
  // Recorded without its UID, and no longer in the Trash: only a complete reading may call it gone.
  {
    const std::string raw = mail("sumido@x", "Assunto sumido@x");
    const auto path = backups.path() / "sumido.eml";
    archive_test::write_file(path, raw);
    ASSERT_TRUE(db::record_trashed(*stored.index.conn(), stored.account.id, "sumido@x",
                                   static_cast<std::int64_t>(raw.size()), path.string(), std::nullopt,
                                   {jobs::sha256_hex(raw), std::nullopt, std::nullopt, std::nullopt}));
  }
  const std::string raw = mail("ilegivel@x", "Assunto ilegivel@x");
  const std::string header = raw.substr(0, raw.find("\r\n\r\n") + 4);
  const std::string item = " BODY[HEADER] {" + std::to_string(header.size()) + "}\r\n" + header;
  {
    std::lock_guard lock(fake.mutex());
    fake.rewrite = [item](const std::string&, const std::string& line, std::string& reply, bool&) {
      if (line.starts_with("UID FETCH") && line.find("HEADER") != std::string::npos)
        if (auto at = reply.find(item); at != std::string::npos) reply.erase(at, item.size());
    };
  }
  auto r = purge();
  ASSERT_TRUE(r) << r.error().text();
  EXPECT_EQ(r->ok, 1u);
  EXPECT_EQ(r->failed, 0u);
  EXPECT_EQ(r->errors,
            std::vector<std::string>{
                "Conta de teste: 1 cabeçalhos do Lixo não foram lidos; 2 registos ficam pendentes"});
  const auto s = states();
  ASSERT_EQ(s.size(), 3u);
  EXPECT_EQ(s[0].substr(0, 7), "purged|");
  EXPECT_EQ(s[1].substr(0, 8), "pending|");
  EXPECT_EQ(s[2].substr(0, 8), "pending|");
  ASSERT_EQ(messages(fake, "Trash").size(), 1u);
  EXPECT_EQ(messages(fake, "Trash").front().uid, unread);
}

// A message whose bytes come short of the size the server gives for it is neither exported nor
// moved: once in the Trash, the short copy would be all the purge leaves of it.
TEST_F(ArchiveFake, AMessageThatArrivesShortStaysWhereItIs) {
  const std::string whole = mail("curta@x", "Curta"), other = mail("inteira@x", "Inteira");
  {
    std::lock_guard lock(fake.mutex());
    fake.folder("Trash", "\\HasNoChildren \\Trash");
    fake.add("INBOX", {.raw = whole});
    fake.add("INBOX", {.raw = other});
    // The server says the first message is 10 bytes longer than what it sends.
    const std::string said = " RFC822.SIZE " + std::to_string(whole.size());
    const std::string lie = " RFC822.SIZE " + std::to_string(whole.size() + 10);
    fake.rewrite = [said, lie](const std::string&, const std::string& line, std::string& reply, bool&) {
      if (line.starts_with("UID FETCH") && line.find("BODY.PEEK[]") != std::string::npos)
        if (auto at = reply.find(said); at != std::string::npos) reply.replace(at, said.size(), lie);
    };
  }
  std::vector<db::MessageRow> rows(2);
  for (std::uint32_t i = 0; i < 2; ++i) {
    rows[i].uid = i + 1;
    rows[i].subject = i ? "Inteira" : "Curta";
    rows[i].date = 1551794602;
    rows[i].size = static_cast<std::int64_t>((i ? other : whole).size());
  }
  index_folder("INBOX", std::nullopt, rows);
  index_folder("Trash", "trash");
  auto r = jobs::run_archive(
      *stored.index.db,
      {stored.account.id, 1672531200, {}, jobs::ArchiveMode::ExportAndTrash, backups.path().string()}, cancel,
      events);
  ASSERT_TRUE(r) << r.error().text();
  EXPECT_EQ(r->ok, 1u);
  EXPECT_EQ(r->failed, 1u);
  EXPECT_EQ(r->errors, std::vector<std::string>{fmt::format(
                           "INBOX · Curta: a mensagem 1 chegou incompleta do servidor ({} de {} bytes); "
                           "nada foi alterado",
                           whole.size(), whole.size() + 10)});
  const auto inbox = messages(fake, "INBOX");
  ASSERT_EQ(inbox.size(), 1u);
  EXPECT_EQ(inbox.front().raw, whole);
  ASSERT_EQ(messages(fake, "Trash").size(), 1u);
  EXPECT_EQ(messages(fake, "Trash").front().raw, other);
  EXPECT_EQ(states().size(), 1u);
}

// The moves and the deletions go on a second session where the server allows one, else on the
// job's own: the same messages leave, the same copies stay.
TEST_F(ArchiveFake, ExportAndPurgeOnASecondSessionOrOnTheJobsOwn) {
  {
    std::lock_guard lock(fake.mutex());
    fake.folder("Trash", "\\HasNoChildren \\Trash");
  }
  index_folder("Trash", "trash");
  struct Case {
    const char* name;
    std::size_t max_sessions;
    std::size_t sign_ins_per_job;
  } cases[] = {{"a second session", 16, 2}, {"one session allowed", 1, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    {
      std::lock_guard lock(fake.mutex());
      fake.max_sessions = c.max_sessions;
    }
    const auto raws = inbox_of_two(c.name);
    const std::size_t before = sign_ins();
    auto r = export_and_trash();
    ASSERT_TRUE(r) << r.error().text();
    EXPECT_EQ(r->ok, 2u);
    EXPECT_TRUE(r->errors.empty()) << r->errors.front();
    EXPECT_TRUE(messages(fake, "INBOX").empty());
    for (const auto& raw : raws) EXPECT_TRUE(holds(fake, "Trash", raw));
    EXPECT_EQ(stored.index.count("SELECT count(*) FROM messages WHERE folder='INBOX'"), 0);
    EXPECT_EQ(sign_ins() - before, c.sign_ins_per_job);

    auto p = purge();
    ASSERT_TRUE(p) << p.error().text();
    EXPECT_EQ(p->ok, 2u);
    EXPECT_TRUE(messages(fake, "Trash").empty());
    EXPECT_EQ(sign_ins() - before, 2 * c.sign_ins_per_job);
    for (const auto& row : states()) EXPECT_EQ(row.substr(0, 7), "purged|") << row;
  }
}

// UIDs read on the job's session name other messages once the folder is recreated: the second
// session, finding it under another UIDVALIDITY, neither moves nor deletes.
TEST_F(ArchiveFake, ASecondSessionThatFindsTheFolderRecreatedChangesNothing) {
  {
    std::lock_guard lock(fake.mutex());
    fake.folder("Trash", "\\HasNoChildren \\Trash");
  }
  index_folder("Trash", "trash");
  {
    SCOPED_TRACE("the export's moves");
    const auto raws = inbox_of_two("m");
    recreated_for_later_sessions("INBOX");
    auto r = export_and_trash();
    ASSERT_TRUE(r) << r.error().text();
    EXPECT_EQ(r->ok, 0u);
    EXPECT_EQ(r->failed, 2u);
    EXPECT_EQ(r->errors,
              (std::vector<std::string>{"INBOX · m0: a pasta mudou no servidor: analise de novo",
                                        "INBOX · m1: a pasta mudou no servidor: analise de novo"}));
    EXPECT_EQ(messages(fake, "INBOX").size(), 2u);
    EXPECT_TRUE(messages(fake, "Trash").empty());
    EXPECT_EQ(stored.index.count("SELECT count(*) FROM messages WHERE folder='INBOX'"), 2);
    EXPECT_TRUE(states().empty());
  }
  {
    SCOPED_TRACE("the purge's deletions");
    trashed("a@x");
    trashed("b@x", false);
    recreated_for_later_sessions("Trash");
    auto p = purge();
    ASSERT_TRUE(p) << p.error().text();
    EXPECT_EQ(p->errors,
              std::vector<std::string>{"Conta de teste: a pasta mudou no servidor: analise de novo"});
    EXPECT_EQ(p->ok, 0u);
    EXPECT_EQ(messages(fake, "Trash").size(), 2u);
    for (const auto& row : states()) EXPECT_EQ(row.substr(0, 8), "pending|") << row;
  }
}

// A move whose COPYUID cannot be paired one to one (here a target range written high to low)
// records no Trash UID: read in set order it would give messages the UIDs of the next ones the
// Trash takes in, which the purge, trusting a recorded UID, would delete although no copy of them
// was kept. The purge then finds each copy by its bytes.
TEST_F(ArchiveFake, AMoveAnswerThatCannotBePairedRecordsNoTrashUid) {
  {
    std::lock_guard lock(fake.mutex());
    fake.folder("Trash", "\\HasNoChildren \\Trash");
    fake.rewrite = [](const std::string&, const std::string& line, std::string& reply, bool&) {
      if (line.starts_with("UID MOVE")) reply = "* OK [COPYUID 7 1:3 3:1] Moved\r\n" + reply;
    };
  }
  index_folder("Trash", "trash");
  const auto raws = inbox_of("m", 3);
  auto r = export_and_trash();
  ASSERT_TRUE(r) << r.error().text();
  EXPECT_EQ(r->ok, 3u);
  EXPECT_EQ(stored.index.count("SELECT count(*) FROM trashed WHERE trash_uid IS NOT NULL"), 0);
  // Later the user deletes a message of the same Message-ID and length, not the same bytes: UID 4.
  std::string sibling = raws[1];
  sibling.replace(sibling.size() - 3, 1, "y");
  {
    std::lock_guard lock(fake.mutex());
    fake.rewrite = nullptr;
    EXPECT_EQ(fake.add("Trash", {.raw = sibling}), 4u);
  }
  auto p = purge();
  ASSERT_TRUE(p) << p.error().text();
  EXPECT_EQ(p->ok, 3u);
  const auto left = trash_now();
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(left.begin()->second, sibling);
}

// The account's Trash is now another folder (the index finds "Deleted Items" to be it) with the
// same UIDVALIDITY (servers may give folders made together one value): the recorded UID names a
// message of the old Trash, so the record is matched by its bytes, and the message of that
// Message-ID and length at that UID in the new one, another's bytes, stays.
TEST_F(ArchiveFake, ARecordedUidIsNotTakenInAnotherFolderThatBecameTheTrash) {
  {
    std::lock_guard lock(fake.mutex());
    fake.folder("Trash", "\\HasNoChildren");
    fake.folder("Deleted Items", "\\HasNoChildren \\Trash");
  }
  const std::uint32_t uid = trashed("a@x");
  std::string sibling = mail("a@x", "Assunto a@x");
  sibling.replace(sibling.size() - 3, 1, "y");
  {
    std::lock_guard lock(fake.mutex());
    ASSERT_EQ(fake.add("Deleted Items", {.raw = sibling}), uid);
  }
  index_folder("Trash", std::nullopt);
  index_folder("Deleted Items", "trash");
  auto p = jobs::purge_trash(*stored.index.db, std::nullopt, cancel, events);
  ASSERT_TRUE(p) << p.error().text();
  EXPECT_TRUE(holds(fake, "Deleted Items", sibling)) << "deleted with no copy of its bytes";
  EXPECT_EQ(p->ok, 0u);
}

TEST_F(ArchiveFake, TheCommandsCheckTheirArgumentsAndConfirmationAndFreeTheSlot) {
  app::AppState state;
  state.db = stored.index.db;
  app_test::RecordingDesktop desktop;
  app::Dispatcher dispatcher(app::command_table(), state, desktop);
  const util::Json plan = {{"account", stored.account.id},
                           {"before", 1},
                           {"folders", util::Json::array()},
                           {"mode", "arquivo"},
                           {"destination", nullptr}};
  auto bad_mode = app_test::call(dispatcher, "plan_archive", plan);
  EXPECT_FALSE(bad_mode.ok);
  EXPECT_EQ(bad_mode.json,
            app_test::error_json("invalid args `mode` for command `plan_archive`: unknown variant "
                                 "`arquivo`, expected one of `server_folder`, `export_and_trash`, "
                                 "`export_only`"));
  util::Json run = plan;
  run["mode"] = "export_only";
  run["confirmed"] = false;
  auto unconfirmed = app_test::call(dispatcher, "run_archive", run);
  EXPECT_EQ(unconfirmed.json, app_test::error_json("a ação precisa de confirmação"));
  EXPECT_EQ(app_test::call(dispatcher, "trash_summary", {{"account", nullptr}}).json,
            R"({"messages":0,"size":0,"accounts":[],"sample":[]})");
  auto purged = app_test::call(dispatcher, "purge_trash", {{"account", nullptr}, {"confirmed", true}});
  EXPECT_TRUE(purged.ok) << purged.json;
  EXPECT_EQ(purged.json, R"({"ok":0,"failed":0,"freed":0,"inTrash":0,"savedFiles":[],"errors":[]})");
  EXPECT_FALSE(state.busy->load());
}

// The same Message-ID and length as mail(id, subject), another header: the mail sent again on
// another day, which another mail program filed in the Trash. No copy of it was kept.
std::string resent(const std::string& id, const std::string& subject) {
  return mail(id, subject, "Wed, 6 Mar 2019 14:03:22 +0000");
}

// A server that gives an expunged UID to the next message: the recorded UID of a copied message
// that another program deleted now holds another message of that Message-ID and length, which
// stays; the copied message whose UID still holds it is deleted.
TEST_F(ArchiveFake, AReusedTrashUidDeletesNothingThatWasNotCopied) {
  {
    std::lock_guard lock(fake.mutex());
    fake.folder("Trash", "\\HasNoChildren \\Trash").reuse_uids = true;
  }
  index_folder("Trash", "trash");
  const std::uint32_t a = trashed("a@x");
  trashed("b@x");
  const std::string other = resent("a@x", "Assunto a@x");
  {
    std::lock_guard lock(fake.mutex());
    std::erase_if(fake.find_folder("Trash")->messages, [&](const auto& m) { return m.uid == a; });
    ASSERT_EQ(fake.add("Trash", {.raw = other}), a);
  }
  auto p = purge();
  ASSERT_TRUE(p) << p.error().text();
  EXPECT_EQ(p->ok, 1u);
  EXPECT_EQ(p->failed, 1u);
  EXPECT_EQ(p->freed, static_cast<std::int64_t>(mail("b@x", "Assunto b@x").size()));
  EXPECT_EQ(p->errors,
            std::vector<std::string>{"Assunto a@x: a mensagem no Lixo não é a copiada; não apaguei"});
  EXPECT_EQ(trash_now(), (archive_test::FolderContents{{a, other}}));
  const auto s = states();
  ASSERT_EQ(s.size(), 2u);
  EXPECT_EQ(s[0].substr(0, 8), "pending|");
  EXPECT_EQ(s[1].substr(0, 7), "purged|");
}

// A server that lost its index numbers its Trash again from 1 under the same UIDVALIDITY: one
// recorded UID now names another message of the same Message-ID and length, another names none.
// Both copied messages are found by their bytes and deleted; the other message stays.
TEST_F(ArchiveFake, ARenumberedTrashDeletesTheCopiesWhereTheyNowAre) {
  {
    std::lock_guard lock(fake.mutex());
    fake.folder("Trash", "\\HasNoChildren \\Trash");
    fake.add("Trash", {.raw = mail("x@x", "X")});
  }
  index_folder("Trash", "trash");
  EXPECT_EQ(trashed("a@x"), 2u);
  const std::string other = resent("a@x", "Assunto a@x");
  {
    std::lock_guard lock(fake.mutex());
    EXPECT_EQ(fake.add("Trash", {.raw = other}), 3u);
  }
  EXPECT_EQ(trashed("b@x"), 4u);
  {
    std::lock_guard lock(fake.mutex());
    std::erase_if(fake.find_folder("Trash")->messages, [](const auto& m) { return m.uid == 1; });
    fake.renumber("Trash");  // a: 1, the other: 2, b: 3
  }
  auto p = purge();
  ASSERT_TRUE(p) << p.error().text();
  EXPECT_EQ(p->ok, 2u);
  EXPECT_EQ(p->failed, 0u);
  EXPECT_TRUE(p->errors.empty()) << p->errors.front();
  EXPECT_EQ(trash_now(), (archive_test::FolderContents{{2, other}}));
  for (const auto& row : states()) EXPECT_EQ(row.substr(0, 7), "purged|") << row;
}

// The Trash changes after the purge has read its headers and before it deletes: the UID of a copied
// message now holds another message, the UIDs of a renumbered Trash name others or none. The
// deleting session reads the headers again right before its mark: a UID that no longer holds what
// was proven stays, with its record; the others go.
TEST_F(ArchiveFake, ATrashChangedBeforeTheDeletionDeletesOnlyWhatStillHoldsItsCopy) {
  const std::string other = resent("a@x", "Assunto a@x"), y = mail("y@other", "Outro");
  struct Case {
    const char* name;
    bool reuse_uids;
    // A copied message by its id, another's bytes, or "" for a UID whose message went long ago.
    std::vector<std::string> trash;
    std::function<void(fixtures::FakeImap&)> change;  // between the reading and the deletion
    std::string kept_id;                              // the copied message not deleted
    std::vector<std::string> left;                    // what the Trash holds after, in UID order
  };
  const std::vector<Case> cases = {
      {"an expunged UID given to another message",
       true,
       {"a@x", "b@x"},
       [&](fixtures::FakeImap& f) {
         std::erase_if(f.find_folder("Trash")->messages, [](const auto& m) { return m.uid == 1; });
         EXPECT_EQ(f.add("Trash", {.raw = other}), 1u);
       },
       "a@x",
       {other}},
      {"the Trash renumbered",
       false,
       {"a@x", "", "b@x", y},
       [](fixtures::FakeImap& f) { f.renumber("Trash"); },  // a: 1, b: 2, y: 3
       "b@x",
       {mail("b@x", "Assunto b@x"), y}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    {
      std::lock_guard lock(fake.mutex());
      auto& trash = fake.folder("Trash", "\\HasNoChildren \\Trash");
      trash.messages.clear();
      trash.uidnext = 1;
      trash.reuse_uids = c.reuse_uids;
      fake.before_command = nullptr;
    }
    stored.index.exec("DELETE FROM trashed");
    index_folder("Trash", "trash");
    std::int64_t freed = 0;
    for (const auto& id : c.trash) {
      if (id.empty() || id.find("\r\n") != std::string::npos) {
        std::lock_guard lock(fake.mutex());
        const std::uint32_t uid = fake.add("Trash", {.raw = id});
        if (id.empty())
          std::erase_if(fake.find_folder("Trash")->messages, [&](const auto& m) { return m.uid == uid; });
      } else {
        trashed(id);
        if (id != c.kept_id) freed += static_cast<std::int64_t>(mail(id, "Assunto " + id).size());
      }
    }
    // The deleting session's proof (its fetch of each message's first bytes); without one, its mark.
    script([&c, done = false](fixtures::FakeImap& f, const std::string& line) mutable {
      const bool proof = line.starts_with("UID FETCH") && line.find("BODY.PEEK[]<0.") != std::string::npos;
      if (done || !(line.starts_with("UID STORE") || proof)) return;
      done = true;
      c.change(f);
    });
    auto p = purge();
    script(nullptr);
    ASSERT_TRUE(p) << p.error().text();
    EXPECT_EQ(p->ok, 1u);
    EXPECT_EQ(p->failed, 1u);
    EXPECT_EQ(p->freed, freed);
    EXPECT_EQ(p->errors, std::vector<std::string>{"Assunto " + c.kept_id +
                                                  ": a mensagem no Lixo não é a copiada; não apaguei"});
    std::vector<std::string> left;
    for (const auto& [uid, raw] : trash_now()) left.push_back(raw);
    EXPECT_EQ(left, c.left);
    for (const auto& row : states()) {
      const std::string state = row.find("|" + c.kept_id + "|") != std::string::npos ? "pending|" : "purged|";
      EXPECT_EQ(row.substr(0, state.size()), state) << row;
    }
  }
}

// A COPYUID one off names, for the moved message, the UID of another message of the Trash (one of
// the same Message-ID and length) or one that no message has: the purge deletes the moved message,
// found by its bytes, and only it.
TEST_F(ArchiveFake, ACopyuidOneOffDeletesTheMovedMessageOnly) {
  for (const std::int64_t off : {-1, 1}) {
    SCOPED_TRACE(off);
    const std::string tag = off < 0 ? "below" : "above";
    const std::string id = tag + "0@x";
    const std::string other = resent(id, tag + "0");
    {
      std::lock_guard lock(fake.mutex());
      fake.folder("Trash", "\\HasNoChildren \\Trash").messages.clear();
      fake.add("Trash", {.raw = other});
      fake.copy_uid_offset = off;
    }
    index_folder("Trash", "trash");
    const auto raws = inbox_of(tag, 1);
    auto r = export_and_trash();
    ASSERT_TRUE(r) << r.error().text();
    ASSERT_EQ(r->ok, 1u);
    auto p = purge();
    ASSERT_TRUE(p) << p.error().text();
    EXPECT_EQ(p->ok, 1u);
    EXPECT_EQ(p->failed, 0u);
    EXPECT_EQ(p->freed, static_cast<std::int64_t>(raws[0].size()));
    ASSERT_EQ(trash_now().size(), 1u);
    EXPECT_EQ(trash_now().begin()->second, other);
    EXPECT_EQ(states().back().substr(0, 7), "purged|");
  }
}

// Two byte-identical messages moved to the Trash with no COPYUID: two records of one Message-ID
// and one digest. Each takes a message of its own, both are deleted, and nothing stays behind a
// record marked purged.
TEST_F(ArchiveFake, TwoIdenticalCopiesMovedWithoutCopyuidAreBothPurged) {
  const std::string raw = mail("twin@x", "Gémeas");
  {
    std::lock_guard lock(fake.mutex());
    fake.folder("Trash", "\\HasNoChildren \\Trash");
  }
  index_folder("Trash", "trash");
  inbox_with({{"Gémeas", raw}, {"Gémeas", raw}});
  auto r = export_and_trash();
  ASSERT_TRUE(r) << r.error().text();
  ASSERT_EQ(r->ok, 2u);
  auto p = purge();
  ASSERT_TRUE(p) << p.error().text();
  EXPECT_EQ(p->ok, 2u);
  EXPECT_EQ(p->freed, 2 * static_cast<std::int64_t>(raw.size()));
  EXPECT_TRUE(trash_now().empty());
  for (const auto& row : states()) EXPECT_EQ(row.substr(0, 7), "purged|") << row;
  EXPECT_NE(stored.index.log_rows().back().find("2 e-mails apagados de vez do Lixo"), std::string::npos);
}

// Another mail program files a message away just before the archive moves its group to the
// Trash: the server's COPYUID pairs the others and leaves it out. It is neither counted nor
// recorded as moved, its file stays, and one line says so.
TEST_F(ArchiveFake, AMessageTheCopyuidLeavesOutIsNotCountedAsMoved) {
  {
    std::lock_guard lock(fake.mutex());
    fake.folder("Trash", "\\HasNoChildren \\Trash");
    fake.folder("Elsewhere");
    fake.copy_uid_offset = 0;
    fake.before_command = [](fixtures::FakeImap& f, const std::string& line) {
      if (!line.starts_with("UID MOVE")) return;
      auto& inbox = f.find_folder("INBOX")->messages;
      auto it = std::find_if(inbox.begin(), inbox.end(), [](const auto& m) { return m.uid == 2; });
      if (it == inbox.end()) return;
      f.folder("Elsewhere").messages.push_back(*it);
      inbox.erase(it);
    };
  }
  index_folder("Trash", "trash");
  const auto raws = inbox_of("m", 3);
  auto r = export_and_trash();
  ASSERT_TRUE(r) << r.error().text();
  EXPECT_EQ(r->ok, 2u);
  EXPECT_EQ(r->failed, 1u);
  EXPECT_EQ(r->in_trash, static_cast<std::int64_t>(raws[0].size() + raws[2].size()));
  ASSERT_EQ(r->errors.size(), 1u);
  const auto files = archive_test::files_under(backups.path());
  const auto copy =
      std::find_if(files.begin(), files.end(), [&](const auto& f) { return f.second == raws[1]; });
  ASSERT_NE(copy, files.end()) << "its copy stays";
  EXPECT_EQ(r->errors[0],
            "INBOX · m1: a mensagem já não estava na pasta (outro programa tirou-a de lá antes); não "
            "foi movida; a cópia fica em " +
                copy->first);
  EXPECT_TRUE(holds(fake, "Elsewhere", raws[1]));
  const auto s = states();
  ASSERT_EQ(s.size(), 2u);
  for (const auto& row : s) EXPECT_EQ(row.substr(row.size() - 2), "|1") << "with its Trash UID: " << row;
  EXPECT_EQ(stored.index.count("SELECT count(*) FROM messages WHERE folder='INBOX'"), 0);
}

// Without MOVE each move to the Trash is a copy and a deletion; with it, a server may carry out
// MOVE over every \Deleted message. Once the server has shown taking a message that was not asked
// (without MOVE: another program's \Deleted message, which the deletion unmarked around its UID
// EXPUNGE; with MOVE: one its COPYUID names as moved), nothing more is copied, fetched, moved or
// deleted on it: the later groups stay in their folder with no copy in the Trash, counted as
// failed under one line naming the server's fault. The group whose move met it moved all it
// asked: it is counted and recorded as moved, and the fault is named even when that group was
// the last.
struct ArchiveFakeFault : ArchiveFake, ::testing::WithParamInterface<std::tuple<std::size_t, bool>> {};
INSTANTIATE_TEST_SUITE_P(FirstOfTwoGroupsOrTheOnlyWithOrWithoutMove, ArchiveFakeFault,
                         ::testing::Combine(::testing::Values(150u, 50u), ::testing::Bool()));

TEST_P(ArchiveFakeFault, AServerThatExpungedUnaskedGetsNothingMoreToMove) {
  const auto [count, with_move] = GetParam();
  const std::size_t moved = std::min<std::size_t>(count, 100);
  std::uint32_t theirs = 0;
  {
    std::lock_guard lock(fake.mutex());
    fake.folder("Trash", "\\HasNoChildren \\Trash");
    if (with_move) {
      fake.move_expunges_all_deleted = true;
      fake.copy_uid_offset = 0;
    } else {
      fake.capabilities = {"IMAP4rev1", "UIDPLUS"};
      fake.expunge_all_deleted = true;
    }
    theirs =
        fake.add("INBOX", {.raw = mail("theirs@x", "Deles"), .flags = {with_move ? "\\Seen" : "\\Deleted"}});
    fake.before_command = [&theirs, with_move](fixtures::FakeImap& f, const std::string& line) {
      if (!line.starts_with(with_move ? "UID MOVE" : "UID EXPUNGE")) return;
      for (auto& m : f.find_folder("INBOX")->messages)
        if (m.uid == theirs) m.flags = {"\\Deleted"};
    };
  }
  index_folder("Trash", "trash");
  const auto raws = inbox_of("m", count);  // groups of 100
  auto r = export_and_trash();
  script(nullptr);
  ASSERT_TRUE(r) << r.error().text();
  // The first group went to the Trash (its copies there, its originals expunged) and is counted
  // and recorded as moved, for the purge to find; the next was never copied: no message stands
  // twice, and one line names the server's fault.
  EXPECT_EQ(r->ok, moved);
  EXPECT_EQ(r->failed, count - moved);
  ASSERT_EQ(r->errors.size(), 1u);
  EXPECT_TRUE(r->errors.back().starts_with(stored.account.label +
                                           ": o servidor apagou mensagens que não foram pedidas (1)"))
      << r->errors.back();
  EXPECT_EQ(messages(fake, "Trash").size(), moved + (with_move ? 1 : 0)) << "theirs too, with MOVE";
  EXPECT_EQ(messages(fake, "INBOX").size(), count - moved);
  for (std::size_t i = moved; i < raws.size(); ++i) EXPECT_TRUE(holds(fake, "INBOX", raws[i])) << i;
  const auto rows = states();
  EXPECT_EQ(rows.size(), moved);
  for (const auto& row : rows) EXPECT_TRUE(row.starts_with("pending|") && row.ends_with("|1|0")) << row;
}

// The purge's figures are what the server says it expunged. On a server whose UID EXPUNGE takes
// every \Deleted message, another program's \Deleted message stays and the copied ones go; a
// copied message that another program takes out of the Trash just before the deletion is not
// purged nor counted (a line says another program took it, its record is gone); another program's
// message marked \Deleted just before the UID EXPUNGE and taken with them is that program's doing,
// no fault; the \Deleted message the purge unmarked around its UID EXPUNGE, taken all the same, is
// the server's fault: the purge names it on its account's line, with what went recorded as purged.
TEST_F(ArchiveFake, ThePurgeCountsWhatTheServerSaysWent) {
  struct Case {
    const char* name;
    const char* other_program;  // "takes" a@x away before the deletion, "marks" its own message
                                // (\Seen until then), "remarks" it (\Deleted, unmarked by the purge)
    std::uint64_t ok, failed;
    std::optional<std::string> fault;
  };
  const std::string kept = mail("outro@x", "Outro");
  for (const auto& c : {
           Case{"another's \\Deleted message", "", 2, 0, {}},
           Case{"a copied message taken away", "takes", 1, 0, {}},
           Case{"another's message marked at the last moment", "marks", 2, 0, {}},
           Case{"the message the purge unmarked, taken all the same", "remarks", 2, 0,
                "Conta de teste: o servidor apagou mensagens que não foram pedidas (1)"},
       }) {
    SCOPED_TRACE(c.name);
    const std::string what = c.other_program;
    std::uint32_t mine = 0;
    {
      std::lock_guard lock(fake.mutex());
      fake.folder("Trash", "\\HasNoChildren \\Trash").messages.clear();
      fake.expunge_all_deleted = true;
      mine = fake.add("Trash",
                      {.raw = kept, .flags = {what == "marks" || what == "takes" ? "\\Seen" : "\\Deleted"}});
    }
    index_folder("Trash", "trash");
    const std::uint32_t a = trashed("a" + std::to_string(mine) + "@x");
    trashed("b" + std::to_string(mine) + "@x");
    script([&, what](fixtures::FakeImap& f, const std::string& line) {
      auto& trash = f.find_folder("Trash")->messages;
      if (what == "takes" && line.starts_with("UID STORE") && line.find(" +FLAGS") != std::string::npos)
        std::erase_if(trash, [&](const auto& m) { return m.uid == a; });
      if ((what == "marks" || what == "remarks") && line.starts_with("UID EXPUNGE"))
        for (auto& m : trash)
          if (m.uid == mine) m.flags = {"\\Deleted"};
    });
    const auto before = trash_now();
    // The other program's message goes with no copy: those cases skip that check.
    const bool theirs_taken = what == "marks" || what == "remarks";
    auto p = theirs_taken ? jobs::purge_trash(*stored.index.db, std::nullopt, cancel, events) : purge();
    script(nullptr);
    const auto s = states();
    ASSERT_TRUE(p) << p.error().text();
    EXPECT_EQ(p->ok, c.ok);
    EXPECT_EQ(p->failed, c.failed);
    EXPECT_EQ(s[s.size() - 1].substr(0, 7), "purged|");
    if (c.fault) {
      ASSERT_EQ(p->errors.size(), 1u);
      EXPECT_EQ(p->errors[0].substr(0, c.fault->size()), *c.fault) << p->errors[0];
      EXPECT_EQ(s[s.size() - 2].substr(0, 7), "purged|");
      continue;
    }
    EXPECT_EQ(holds(fake, "Trash", kept), !theirs_taken);
    EXPECT_EQ(trash_now().size(), theirs_taken ? 0u : 1u);
    if (what == "takes") {
      ASSERT_EQ(p->errors.size(), 1u);
      EXPECT_EQ(p->errors.back(), "Assunto a" + std::to_string(mine) +
                                      "@x: a mensagem já não estava no Lixo (outro programa tirou-a de lá "
                                      "antes); não a apaguei nem a contei");
      EXPECT_EQ(s[s.size() - 2].substr(0, 5), "gone|");
      EXPECT_EQ(p->freed, static_cast<std::int64_t>(before.at(a + 1).size()));
    } else {
      EXPECT_TRUE(p->errors.empty()) << p->errors.front();
    }
  }
}

// The reading of the Trash fails after the deleting session has expunged a whole chunk of copied
// messages: what the server said went is counted and recorded as purged and leaves the index's
// Trash, the account's line tells the failure, and what was not deleted stays pending.
TEST_F(ArchiveFake, AReadingThatFailsAfterAChunkWentRecordsWhatWent) {
  {
    std::lock_guard lock(fake.mutex());
    fake.folder("Trash", "\\HasNoChildren \\Trash");
  }
  std::vector<db::MessageRow> rows;
  auto indexed = [&rows](std::uint32_t uid) {
    db::MessageRow row;
    row.uid = uid;
    rows.push_back(row);
  };
  stored.index.exec("BEGIN");
  for (std::size_t i = 0; i < jobs::kDeleteChunk; ++i) indexed(trashed("c" + std::to_string(i) + "@x"));
  const std::uint32_t last = trashed("last@x");  // its own chunk, sent only once all is read
  indexed(last);
  stored.index.exec("COMMIT");
  {
    // Others' messages after them: the reading goes on while the chunk is deleted.
    std::lock_guard lock(fake.mutex());
    for (std::size_t i = 0; i < 10 * jobs::kUidChunk; ++i)
      indexed(fake.add("Trash", {.raw = mail("o" + std::to_string(i) + "@x", "Outro")}));
    fake.rewrite = [expunged = false](const std::string& tag, const std::string& line, std::string& reply,
                                      bool&) mutable {
      if (line.starts_with("UID EXPUNGE")) expunged = true;
      if (expunged && line.starts_with("UID FETCH")) reply = tag + " NO [UNAVAILABLE] leitura falhou\r\n";
    };
  }
  index_folder("Trash", "trash", rows);
  auto p = purge();
  {
    std::lock_guard lock(fake.mutex());
    fake.rewrite = nullptr;
  }
  ASSERT_TRUE(p) << p.error().text();
  ASSERT_EQ(p->errors.size(), 1u) << "the reading failed";
  EXPECT_TRUE(p->errors[0].starts_with("Conta de teste: ")) << p->errors[0];
  EXPECT_EQ(p->ok, jobs::kDeleteChunk) << "what went is counted";
  const auto left = trash_now();
  ASSERT_EQ(left.size(), 10 * jobs::kUidChunk + 1) << "the whole chunk went before the reading failed";
  ASSERT_TRUE(left.contains(last));
  const auto s = states();
  ASSERT_EQ(s.size(), jobs::kDeleteChunk + 1);
  for (std::size_t i = 0; i < jobs::kDeleteChunk; ++i) EXPECT_EQ(s[i].substr(0, 7), "purged|") << s[i];
  EXPECT_EQ(s.back().substr(0, 8), "pending|");
  EXPECT_EQ(stored.index.count("SELECT count(*) FROM messages WHERE folder='Trash'"),
            static_cast<std::int64_t>(left.size()));
}

}  // namespace

namespace {

// Another client expunges a message of the folder, told in the reply to the purge's UID EXPUNGE
// and to the archive's UID MOVE (IMAP lets a server announce it there): no fault, every figure the
// server's, the account finished.
TEST_F(ArchiveFake, AnotherClientsExpungeToldInTheReplyIsNoFault) {
  std::uint32_t theirs = 0;
  {
    std::lock_guard lock(fake.mutex());
    fake.folder("Trash", "\\HasNoChildren \\Trash");
    theirs = fake.add("INBOX", {.raw = mail("theirs@x", "Deles", "Tue, 5 Mar 2024 14:03:22 +0000")});
  }
  index_folder("Trash", "trash");
  const auto raws = inbox_of_two("m");
  script([&](fixtures::FakeImap& f, const std::string& line) {
    if (line.starts_with("UID MOVE")) f.expunge_elsewhere("INBOX", theirs);
  });
  auto r = export_and_trash();
  script(nullptr);
  ASSERT_TRUE(r) << r.error().text();
  EXPECT_EQ(r->ok, 2u);
  EXPECT_EQ(r->failed, 0u);
  EXPECT_TRUE(r->errors.empty()) << r->errors.front();
  EXPECT_EQ(messages(fake, "Trash").size(), 2u);
  EXPECT_TRUE(messages(fake, "INBOX").empty());

  std::uint32_t other = 0;
  {
    std::lock_guard lock(fake.mutex());
    other = fake.add("Trash", {.raw = mail("other@x", "Outro")});
  }
  script([&](fixtures::FakeImap& f, const std::string& line) {
    if (line.starts_with("UID EXPUNGE")) f.expunge_elsewhere("Trash", other);
  });
  auto p = jobs::purge_trash(*stored.index.db, std::nullopt, cancel, events);
  script(nullptr);
  ASSERT_TRUE(p) << p.error().text();
  EXPECT_EQ(p->ok, 2u);
  EXPECT_EQ(p->failed, 0u);
  EXPECT_TRUE(p->errors.empty()) << p->errors.front();
  EXPECT_EQ(p->freed, static_cast<std::int64_t>(raws[0].size() + raws[1].size()));
  EXPECT_TRUE(trash_now().empty());
  for (const auto& row : states()) EXPECT_TRUE(row.starts_with("purged|")) << row;
  EXPECT_NE(stored.index.log_rows().back().find("2 e-mails apagados de vez do Lixo"), std::string::npos);
}

// A server that sends one COPYUID per message of a UID MOVE: every pairing is read, each moved
// message recorded with its Trash UID and purged. A pairing two codes give differently is none:
// that message is moved and recorded without a Trash UID, and the purge finds it by its bytes.
TEST_F(ArchiveFake, EveryCopyuidOfAMoveIsRead) {
  for (const bool contested : {false, true}) {
    SCOPED_TRACE(contested ? "two codes disagree on the first" : "one code per message");
    {
      std::lock_guard lock(fake.mutex());
      fake.folder("Trash", "\\HasNoChildren \\Trash").messages.clear();
      fake.copy_uid_offset = 0;
      fake.copy_uid_per_message = true;
      fake.rewrite = [contested](const std::string&, const std::string& line, std::string& reply, bool&) {
        if (!contested || !line.starts_with("UID MOVE")) return;
        const auto at = reply.find("* OK [COPYUID ");
        const auto end = reply.find("]", at);
        const std::string code = reply.substr(at, end - at);  // "* OK [COPYUID v s t"
        const auto last = code.rfind(' ');
        reply.insert(at, code.substr(0, last + 1) + "999] Moved\r\n");
      };
    }
    index_folder("Trash", "trash");
    const auto raws = inbox_of(contested ? "c" : "p", 3);
    auto r = export_and_trash();
    {
      std::lock_guard lock(fake.mutex());
      fake.rewrite = nullptr;
    }
    ASSERT_TRUE(r) << r.error().text();
    EXPECT_EQ(r->ok, 3u);
    EXPECT_TRUE(r->errors.empty()) << r->errors.front();
    const auto rows = states();
    ASSERT_EQ(rows.size(), 3u);
    for (std::size_t i = 0; i < rows.size(); ++i)
      EXPECT_TRUE(rows[i].ends_with(contested && i == 0 ? "|1|0" : "|1|1")) << rows[i];
    auto p = purge();
    ASSERT_TRUE(p) << p.error().text();
    EXPECT_EQ(p->ok, 3u);
    EXPECT_TRUE(trash_now().empty());
    stored.index.exec("DELETE FROM trashed");
  }
}

// A UID EXPUNGE that expunged without saying so: answered with an OK alone, or with the connection
// dropped after it was carried out (on the deleting session, or on the job's only one). The purge
// looks again, counts what went and marks it purged; nothing unproven goes.
TEST_F(ArchiveFake, ADeletionTheServerDidNotTellIsCountedOnceSeen) {
  struct Case {
    const char* what;
    bool drop = false;
    std::size_t sessions = 16;
  };
  for (const Case& c : {Case{"an OK alone"}, Case{"dropped after it", true},
                        Case{"dropped after it, one session", true, 1}}) {
    SCOPED_TRACE(c.what);
    {
      std::lock_guard lock(fake.mutex());
      fake.folder("Trash", "\\HasNoChildren \\Trash").messages.clear();
      fake.max_sessions = c.sessions;
      fake.rewrite = [drop = c.drop](const std::string& tag, const std::string& line, std::string& reply,
                                     bool& close) {
        if (!line.starts_with("UID EXPUNGE")) return;
        reply = drop ? "" : tag + " OK done\r\n";
        close = drop;
      };
    }
    index_folder("Trash", "trash");
    const std::string tag = std::to_string(c.sessions) + (c.drop ? "d" : "o");
    trashed("a" + tag + "@x");
    trashed("b" + tag + "@x");
    const std::string kept = mail("kept" + tag + "@x", "Fica");
    {
      std::lock_guard lock(fake.mutex());
      fake.add("Trash", {.raw = kept});
    }
    auto p = purge();
    {
      std::lock_guard lock(fake.mutex());
      fake.rewrite = nullptr;
    }
    ASSERT_TRUE(p) << p.error().text();
    EXPECT_EQ(p->ok, 2u);
    EXPECT_EQ(p->failed, 0u);
    EXPECT_EQ(p->errors.size(), c.drop ? 1u : 0u) << ::testing::PrintToString(p->errors);
    EXPECT_EQ(p->freed,
              2 * static_cast<std::int64_t>(mail("a" + tag + "@x", "Assunto a" + tag + "@x").size()));
    ASSERT_EQ(trash_now().size(), 1u);
    EXPECT_EQ(trash_now().begin()->second, kept);
    const auto s = states();
    EXPECT_TRUE(s[s.size() - 1].starts_with("purged|")) << s[s.size() - 1];
    EXPECT_TRUE(s[s.size() - 2].starts_with("purged|")) << s[s.size() - 2];
    auto again = purge();
    ASSERT_TRUE(again) << again.error().text();
    EXPECT_EQ(again->ok, 0u) << "counted once";
  }
}

// Without MOVE a move to the Trash is a copy, then the deletion of the originals. A connection lost
// once the server carried out that UID EXPUNGE (on the moving session, or on the job's only one):
// the run looks again on a new session and counts as moved what left the folder, recorded with the
// Trash UID of its copy: where the COPYUID put it, or else found by its Message-ID and proven by its
// bytes. A second run moves nothing twice, and the purge deletes every copy.
TEST_F(ArchiveFake, AMoveWhoseDeletionLostItsAnswerIsCountedOnceSeen) {
  struct Case {
    const char* what;
    std::optional<std::int64_t> copy_uid_offset;
    std::size_t sessions = 16;
    std::uint64_t ok = 2;
    const char* with_uid = "|1";
  };
  // Without a COPYUID, or with one that names another UID, the copy is found by its Message-ID.
  for (const Case& c : {Case{"COPYUID", 0}, Case{"COPYUID, one session", 0, 1}, Case{"no COPYUID", {}},
                        Case{"a COPYUID one off", 1}}) {
    SCOPED_TRACE(c.what);
    {
      std::lock_guard lock(fake.mutex());
      fake.capabilities = {"IMAP4rev1", "UIDPLUS"};
      fake.folder("Trash", "\\HasNoChildren \\Trash").messages.clear();
      fake.find_folder("INBOX")->messages.clear();
      fake.copy_uid_offset = c.copy_uid_offset;
      fake.max_sessions = c.sessions;
    }
    stored.index.exec("DELETE FROM trashed");
    index_folder("Trash", "trash");
    const auto raws = inbox_of(c.what, 2);
    fake.fault({"UID EXPUNGE", fixtures::FakeFault::Action::DropAfter});
    auto r = export_and_trash();
    ASSERT_TRUE(r) << r.error().text();
    EXPECT_EQ(r->ok, c.ok);
    EXPECT_EQ(r->failed, 2 - c.ok);
    EXPECT_EQ(r->in_trash, c.ok ? static_cast<std::int64_t>(raws[0].size() + raws[1].size()) : 0);
    const auto said = [&](const std::string& text) {
      return std::count_if(r->errors.begin(), r->errors.end(),
                           [&](const std::string& e) { return e.find(text) != std::string::npos; });
    };
    EXPECT_EQ(said("INBOX: a ligação caiu ao apagar os originais copiados para o Lixo; vistas de novo, 2 "
                   "mensagens já não estão na pasta e contam como movidas: ligação ao servidor perdida"),
              c.ok ? 1 : 0)
        << ::testing::PrintToString(r->errors);
    EXPECT_EQ(said("já saiu da pasta, mas a sua cópia no Lixo não está onde o servidor disse"), 2 - c.ok);
    EXPECT_TRUE(messages(fake, "INBOX").empty());
    ASSERT_EQ(trash_now().size(), 2u);
    for (const auto& raw : raws) EXPECT_TRUE(holds(fake, "Trash", raw));
    auto rows = states();
    ASSERT_EQ(rows.size(), 2u);
    for (const auto& row : rows) EXPECT_TRUE(row.starts_with("pending|") && row.ends_with(c.with_uid)) << row;
    EXPECT_EQ(stored.index.count("SELECT count(*) FROM messages WHERE folder='INBOX'"), 0);

    auto again = export_and_trash();
    ASSERT_TRUE(again) << again.error().text();
    EXPECT_EQ(again->ok + again->failed, 0u) << "nothing moved twice";
    EXPECT_EQ(trash_now().size(), 2u);
    EXPECT_EQ(states().size(), 2u);
    auto p = purge();
    ASSERT_TRUE(p) << p.error().text();
    EXPECT_EQ(p->ok, 2u);
    EXPECT_TRUE(trash_now().empty());
    for (const auto& row : states()) EXPECT_TRUE(row.starts_with("purged|")) << row;
  }
}

// The move into the year's folder on a server without MOVE (a copy, then the deletion of the
// original) whose connection is lost once the server carried out the UID EXPUNGE of the first
// message: a new session looks again and counts it as moved where its copy is where the COPYUID put
// it (or where none was named), or, where the COPYUID told another UID, where its Message-ID finds it
// proven by its bytes; the lost connection on a line of its own. Its index row goes. The message
// after it fails on the lost connection; the next run moves that one and nothing twice.
TEST_F(ArchiveFake, AServerFolderMoveWhoseDeletionLostItsAnswerIsCountedOnceSeen) {
  struct Case {
    const char* what;
    std::optional<std::int64_t> copy_uid_offset;
    std::size_t sessions = 16;
    std::uint64_t ok = 1;
  };
  const std::string year = "Arquivo Molvara/2019";
  for (const Case& c : {Case{"COPYUID", 0}, Case{"COPYUID, one session", 0, 1}, Case{"no COPYUID", {}},
                        Case{"a COPYUID one off: the copy found by its Message-ID", 1}}) {
    SCOPED_TRACE(c.what);
    {
      std::lock_guard lock(fake.mutex());
      fake.capabilities = {"IMAP4rev1", "UIDPLUS"};
      fake.find_folder("INBOX")->messages.clear();
      if (auto* archived = fake.find_folder(year)) archived->messages.clear();
      fake.copy_uid_offset = c.copy_uid_offset;
      fake.max_sessions = c.sessions;
    }
    stored.index.exec("DELETE FROM messages");
    const auto raws = inbox_of("m", 2);
    fake.fault({"UID EXPUNGE", fixtures::FakeFault::Action::DropAfter});
    auto r = server_folder();
    ASSERT_TRUE(r) << r.error().text();
    EXPECT_EQ(r->ok, c.ok);
    EXPECT_EQ(r->failed, 2 - c.ok) << "the second message meets the lost connection";
    const auto said = [&](const std::string& text) {
      return std::count_if(r->errors.begin(), r->errors.end(),
                           [&](const std::string& e) { return e.starts_with(text); });
    };
    EXPECT_EQ(said("INBOX · m0: a ligação caiu ao apagar o original copiado para " + year +
                   "; visto de novo, já não está na pasta e conta como movido: ligação ao servidor perdida"),
              c.ok)
        << ::testing::PrintToString(r->errors);
    EXPECT_EQ(
        said("INBOX · m0: a ligação caiu ao apagar o original, que já saiu da pasta, mas a sua cópia em " +
             year + " não está onde o servidor disse: não conta como movida"),
        1 - c.ok);
    EXPECT_EQ(said("INBOX · m1: "), 1);
    EXPECT_EQ(messages(fake, "INBOX").size(), 1u);
    EXPECT_TRUE(holds(fake, "INBOX", raws[1]));
    EXPECT_EQ(messages(fake, year).size(), 1u);
    EXPECT_TRUE(holds(fake, year, raws[0]));
    EXPECT_EQ(stored.index.count("SELECT count(*) FROM messages WHERE folder='INBOX'"), 1);
    EXPECT_EQ(stored.index.count("SELECT count(*) FROM messages WHERE folder='INBOX' AND subject='m1'"), 1);

    auto again = server_folder();
    ASSERT_TRUE(again) << again.error().text();
    EXPECT_EQ(again->ok, 1u) << ::testing::PrintToString(again->errors);
    EXPECT_EQ(again->failed, 0u);
    EXPECT_TRUE(messages(fake, "INBOX").empty());
    EXPECT_EQ(messages(fake, year).size(), 2u) << "nothing moved twice";
    for (const auto& raw : raws) EXPECT_TRUE(holds(fake, year, raw));
    EXPECT_EQ(stored.index.count("SELECT count(*) FROM messages WHERE folder='INBOX'"), 0);
  }
}

// The archive proves, in the session that moves, that each UID still holds the message exported:
// one whose UID the server handed to another message since is not moved (the other message, never
// exported, stays where it is) nor counted nor recorded; the rest of the group moves.
TEST_F(ArchiveFake, TheArchiveProvesEachUidBeforeItsMove) {
  const std::string stranger = "Subject: outra\r\nFrom: o@x\r\n\r\nnunca exportada\r\n";
  {
    std::lock_guard lock(fake.mutex());
    fake.folder("Trash", "\\HasNoChildren \\Trash");
  }
  index_folder("Trash", "trash");
  const auto raws = inbox_of_two("m");
  script([&, done = false](fixtures::FakeImap& f, const std::string& line) mutable {
    if (done || !line.starts_with("UID FETCH") || line.find("BODY.PEEK[]<0.") == std::string::npos) return;
    done = true;
    f.give_uid("INBOX", 1, stranger);
  });
  auto r = export_and_trash();
  script(nullptr);
  ASSERT_TRUE(r) << r.error().text();
  EXPECT_EQ(r->ok, 1u);
  EXPECT_EQ(r->failed, 1u);
  EXPECT_EQ(r->errors,
            std::vector<std::string>{"INBOX · m0: a mensagem no servidor já não é a que foi exportada; "
                                     "não a movi para o Lixo"});
  EXPECT_EQ(trash_now().size(), 1u);
  EXPECT_TRUE(holds(fake, "Trash", raws[1]));
  EXPECT_TRUE(holds(fake, "INBOX", stranger));
  EXPECT_EQ(states().size(), 1u);
}

// The last reply before the move tells the message about to move expunged, then shows another under
// its UID (a server that hands UIDs out again): nothing is moved under that UID, and the run says why.
TEST_F(ArchiveFake, AnExpungeSeenInTheLastReplyBeforeTheMoveStaysSeen) {
  const std::string stranger = "Subject: outra\r\nFrom: o@x\r\n\r\nnunca exportada\r\n";
  {
    std::lock_guard lock(fake.mutex());
    fake.folder("Trash", "\\HasNoChildren \\Trash");
  }
  index_folder("Trash", "trash");
  inbox_of("m", 1);
  script([&, done = false](fixtures::FakeImap& f, const std::string& line) mutable {
    if (done || line != "UID FETCH 1 (UID)") return;
    done = true;
    f.expunge_elsewhere("INBOX", 1);
    f.give_uid("INBOX", 1, stranger);
  });
  auto r = export_and_trash();
  script(nullptr);
  ASSERT_TRUE(r) << r.error().text();
  EXPECT_EQ(r->ok, 0u);
  EXPECT_EQ(r->failed, 1u);
  EXPECT_EQ(r->errors, std::vector<std::string>{std::string("INBOX · m0: ") + imap_src::kSeenGone});
  EXPECT_TRUE(trash_now().empty());
  EXPECT_TRUE(holds(fake, "INBOX", stranger));
  EXPECT_TRUE(states().empty());
}

// A server whose header section is written otherwise than the start of its whole message (bare LF
// there, CR LF in the message): the purge, which proves a message by its first bytes, deletes the
// copied messages all the same, once found by their whole bytes.
TEST_F(ArchiveFake, AHeaderSectionInAnotherFormStillLetsTheCopiesGo) {
  {
    std::lock_guard lock(fake.mutex());
    fake.folder("Trash", "\\HasNoChildren \\Trash");
    fake.header_section = [](const std::string& h) {
      std::string out;
      for (char ch : h)
        if (ch != '\r') out += ch;
      return out;
    };
  }
  index_folder("Trash", "trash");
  trashed("a@x");
  trashed("b@x", false);
  auto p = purge();
  ASSERT_TRUE(p) << p.error().text();
  EXPECT_EQ(p->ok, 2u);
  EXPECT_EQ(p->failed, 0u);
  EXPECT_TRUE(p->errors.empty()) << p->errors.front();
  EXPECT_TRUE(trash_now().empty());
  for (const auto& row : states()) EXPECT_TRUE(row.starts_with("purged|")) << row;
}

}  // namespace
