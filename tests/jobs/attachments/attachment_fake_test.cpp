// The attachment run against the scripted server, for what a real server cannot show: a
// connection lost around the APPEND and before the old version goes (and the next run after it),
// the Gmail path, a message whose length differs from its RFC822.SIZE, LF-only mail.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>

#include "attachment_support.hpp"
#include "db/folders.hpp"
#include "db/statement.hpp"
#include "db/trash.hpp"
#include "fixtures/fake_imap.hpp"
#include "jobs/attachments/attachment_run.hpp"
#include "jobs/fetch_whole.hpp"
#include "jobs/purge/purge_trash.hpp"
#include "jobs/scan_support.hpp"
#include "keyring/secrets.hpp"
#include "util/uuid.hpp"

namespace {

using attach_test::file_part;
using attach_test::head;
using attach_test::mixed;
using A = fixtures::FakeFault::Action;
using jobs::AttachmentAction;

// A scripted server, an account on it in its own index, and a backup folder.
struct World {
  explicit World(fixtures::TestCa& ca) : fake(ca), stored("localhost", fake.port(), "user", "pw") {}

  // One message with the attachment "a.pdf" (part 2) in `folder`, on the server and in the index.
  std::string put(const std::string& folder = "INBOX", const std::string& eol = "\r\n",
                  const std::string& trash = "Trash") {
    return put_on(fake, stored.account.id, folder, eol, trash);
  }
  // The same, on another server for another account of the index.
  std::string put_on(fixtures::FakeImap& server, const std::string& account_id, const std::string& folder,
                     const std::string& eol = "\r\n", const std::string& trash = "Trash") {
    const std::string raw =
        mixed(head("Falha", "f@x", eol),
              {file_part("a.pdf", "application/pdf", attach_test::payload(3000, 1), eol)}, eol);
    std::uint32_t uid = 0;
    {
      std::lock_guard lock(server.mutex());
      server.folder(folder);
      if (!server.find_folder(trash)) server.folder(trash, "\\HasNoChildren \\Trash");
      uid = server.add(folder, {.raw = raw, .flags = {"\\Seen"}, .labels = {"\\Inbox", "\"Projeto X\""}});
    }
    db::MessageRow row;
    row.uid = uid;
    row.subject = "Falha";
    row.size = static_cast<std::uint32_t>(raw.size());
    row.attachments.push_back({"2", "a.pdf", "application/pdf", 3000, false});
    attach_test::index_message(*stored.index.conn(), account_id, folder, 7, row);
    EXPECT_TRUE(db::upsert_folder(*stored.index.conn(), account_id, trash, 7, "trash"));
    return raw;
  }
  // The account's attachments, and those of `more_accounts` of the index.
  jobs::RunResult run(AttachmentAction action = AttachmentAction::strip,
                      const std::vector<std::string>& more_accounts = {}) {
    auto ids = attach_test::attachment_ids(*stored.index.conn(), stored.account.id);
    for (const auto& id : more_accounts) {
      const auto more = attach_test::attachment_ids(*stored.index.conn(), id);
      ids.insert(ids.end(), more.begin(), more.end());
    }
    auto r = jobs::run_attachments(*stored.index.db, ids, action, std::nullopt, backup.path.string(), cancel,
                                   events);
    EXPECT_TRUE(r) << r.error().text();
    return r ? *r : jobs::RunResult{};
  }
  std::vector<std::string> raws(const std::string& folder) {
    std::lock_guard lock(fake.mutex());
    std::vector<std::string> out;
    for (const auto& m : fake.find_folder(folder)->messages) out.push_back(m.raw);
    return out;
  }
  long appends() {
    auto all = fake.commands();
    return std::count_if(all.begin(), all.end(),
                         [](const std::string& c) { return c.rfind("APPEND", 0) == 0; });
  }
  std::vector<std::string> backup_files() {
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::recursive_directory_iterator(backup.path))
      if (e.is_regular_file()) out.push_back(attach_test::read_file(e.path()));
    return out;
  }
  std::int64_t count(const std::string& sql) { return attach_test::count(*stored.index.conn(), sql); }

  fixtures::FakeImap fake;
  scan_test::StoredAccount stored;
  attach_test::TempDir backup;
  std::atomic<bool> cancel{false};
  scan_test::Events events;
};

bool stripped(const std::string& raw) { return raw.rfind("X-Molvara-Stripped: ", 0) == 0; }

class FakeAttachments : public ::testing::Test {
 protected:
  void SetUp() override { ca.trust(); }
  fixtures::TestCa ca;
};

TEST_F(FakeAttachments, ALostConnectionLosesNothingAndTheNextRunAddsNoSecondCopy) {
  struct Case {
    const char* name;
    fixtures::FakeFault fault;
    bool copy_left;    // the first run left the new version beside the original
    bool may_be_left;  // the first run could not know: its marker is kept
    long appends;      // APPENDs over both runs
  } cases[] = {
      {"before the APPEND", {"APPEND", A::RefuseContinuation}, false, false, 2},
      {"during the APPEND", {"APPEND", A::DropBefore}, false, true, 2},
      {"after the APPEND", {"APPEND", A::DropAfter}, true, true, 1},
      {"before the old version is removed", {"UID STORE", A::DropBefore}, true, true, 1},
      {"while the old version is expunged", {"UID EXPUNGE", A::DropBefore}, true, true, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    World w(ca);
    const std::string original = w.put();
    w.fake.fault(c.fault);
    const auto first = w.run();
    EXPECT_EQ(first.failed, 1u);
    // The original is on the server, whole, beside at most one new version; the backup is whole.
    auto inbox = w.raws("INBOX");
    EXPECT_EQ(std::count(inbox.begin(), inbox.end(), original), 1);
    EXPECT_EQ(std::count_if(inbox.begin(), inbox.end(), stripped), c.copy_left ? 1 : 0);
    EXPECT_EQ(w.backup_files(), std::vector<std::string>{original});
    EXPECT_EQ(w.count("SELECT count(*) FROM replace_markers"), c.may_be_left ? 1 : 0);

    // The next run takes the copy it finds, or adds the one that is missing: one version in the end.
    const auto second = w.run();
    EXPECT_EQ(second.ok, 1u) << (second.errors.empty() ? "" : second.errors.front());
    inbox = w.raws("INBOX");
    ASSERT_EQ(inbox.size(), 1u);
    EXPECT_TRUE(stripped(inbox.front()));
    EXPECT_EQ(w.appends(), c.appends);
    EXPECT_EQ(w.count("SELECT count(*) FROM replace_markers"), 0);
    // The index holds that version, read again at the end of the run, and nothing else.
    EXPECT_EQ(w.count("SELECT count(*) FROM messages"), 1);
  }
}

// A connection lost once the server carried out the UID EXPUNGE of the original (with a second
// session free, or on a server that allows one): the run looks again on a new session, finds the
// original gone and counts the strip as done (its figures, its index rows and its log row), the
// lost connection still on a line of its own; the next run has nothing left to do.
TEST_F(FakeAttachments, AnOriginalWhoseDeletionLostItsAnswerIsCountedOnceSeen) {
  for (const std::size_t sessions : {16u, 1u}) {
    SCOPED_TRACE(sessions);
    World w(ca);
    w.fake.max_sessions = sessions;
    const std::string original = w.put();
    w.fake.fault({"UID EXPUNGE", A::DropAfter});
    const auto first = w.run();
    auto inbox = w.raws("INBOX");
    ASSERT_EQ(inbox.size(), 1u);
    ASSERT_TRUE(stripped(inbox.front()));
    EXPECT_EQ(first.ok, 1u);
    EXPECT_EQ(first.failed, 0u);
    EXPECT_EQ(first.freed, static_cast<std::int64_t>(original.size() - inbox.front().size()));
    EXPECT_EQ(std::count_if(first.errors.begin(), first.errors.end(),
                            [](const std::string& e) {
                              return e.starts_with(
                                  "Conta de teste · INBOX · Falha: a ligação caiu ao apagar o "
                                  "original; visto de novo, já não está na pasta e a "
                                  "substituição conta como feita: ligação ao servidor perdida");
                            }),
              1)
        << ::testing::PrintToString(first.errors);
    EXPECT_EQ(w.backup_files(), std::vector<std::string>{original});
    EXPECT_EQ(w.count("SELECT count(*) FROM replace_markers"), 0);
    EXPECT_EQ(w.count("SELECT count(*) FROM messages WHERE uid=1"), 0) << "the original is forgotten";
    EXPECT_EQ(w.count("SELECT count(*) FROM ops_log WHERE ok=1"), 1);

    const auto second = w.run();
    EXPECT_EQ(second.ok + second.failed, 0u) << ::testing::PrintToString(second.errors);
    EXPECT_EQ(w.raws("INBOX"), inbox);
    EXPECT_EQ(w.appends(), 1);
  }
}

// A move to the Trash on a server without MOVE (a copy, then the deletion of the original) whose
// connection is lost once the server carried out that UID EXPUNGE: the run looks again on a new
// session and counts the move as done where its copy is in the Trash, recorded with the UID it has
// there: where the COPYUID put it, or else found by its Message-ID and proven by its bytes (no
// COPYUID, or one that told another UID). The same selection run again does nothing, and the purge
// deletes the copy.
TEST_F(FakeAttachments, AMoveToTheTrashWhoseDeletionLostItsAnswerIsCountedOnceSeen) {
  struct Case {
    const char* what;
    std::optional<std::int64_t> copy_uid_offset;
    std::size_t sessions = 16;
    std::uint64_t ok = 1;
    int with_uid = 1;
  };
  for (const Case& c : {Case{"COPYUID", 0}, Case{"COPYUID, one session", 0, 1}, Case{"no COPYUID", {}},
                        Case{"a COPYUID one off", 1}}) {
    SCOPED_TRACE(c.what);
    World w(ca);
    w.fake.capabilities = {"IMAP4rev1", "UIDPLUS"};
    w.fake.copy_uid_offset = c.copy_uid_offset;
    w.fake.max_sessions = c.sessions;
    const std::string original = w.put();
    const auto ids = attach_test::attachment_ids(*w.stored.index.conn(), w.stored.account.id);
    auto run = [&] {
      auto r = jobs::run_attachments(*w.stored.index.db, ids, AttachmentAction::trash_message, std::nullopt,
                                     w.backup.path.string(), w.cancel, w.events);
      EXPECT_TRUE(r) << r.error().text();
      return r ? *r : jobs::RunResult{};
    };
    w.fake.fault({"UID EXPUNGE", A::DropAfter});
    const auto first = run();
    EXPECT_EQ(first.ok, c.ok);
    EXPECT_EQ(first.failed, 1 - c.ok);
    EXPECT_EQ(first.in_trash, c.ok ? static_cast<std::int64_t>(original.size()) : 0);
    const auto said = [&](const std::string& text) {
      return std::count_if(first.errors.begin(), first.errors.end(), [&](const std::string& e) {
        return e.starts_with("Conta de teste · INBOX · Falha: " + text);
      });
    };
    EXPECT_EQ(
        said("a ligação caiu ao apagar o original copiado para o Lixo; visto de novo, já não está na pasta e "
             "conta como movido: ligação ao servidor perdida"),
        c.ok ? 1 : 0)
        << ::testing::PrintToString(first.errors);
    EXPECT_EQ(said("a ligação caiu ao apagar o original, que já saiu da pasta, mas a sua cópia no Lixo não "
                   "está onde "
                   "o servidor disse"),
              1 - c.ok);
    EXPECT_TRUE(w.raws("INBOX").empty());
    EXPECT_EQ(w.raws("Trash"), std::vector<std::string>{original});
    EXPECT_EQ(w.backup_files(), std::vector<std::string>{original});
    EXPECT_EQ(
        w.count(fmt::format("SELECT count(*) FROM trashed WHERE state='pending' AND message_id='f@x' AND "
                            "size={} AND sha256 IS NOT NULL AND (trash_uid IS NOT NULL)={}",
                            original.size(), c.with_uid)),
        1);
    EXPECT_EQ(w.count("SELECT count(*) FROM trashed"), 1);
    EXPECT_EQ(w.count("SELECT count(*) FROM messages WHERE folder='INBOX'"), 0)
        << "the original is forgotten";
    EXPECT_EQ(w.count("SELECT count(*) FROM ops_log WHERE ok=1"), static_cast<std::int64_t>(c.ok));
    EXPECT_EQ(w.count("SELECT count(*) FROM ops_log WHERE ok=0"), static_cast<std::int64_t>(1 - c.ok));

    const auto second = run();
    EXPECT_EQ(second.ok + second.failed, 0u) << ::testing::PrintToString(second.errors);
    EXPECT_EQ(w.raws("Trash"), std::vector<std::string>{original});
    EXPECT_EQ(w.count("SELECT count(*) FROM trashed"), 1);
    auto purged = jobs::purge_trash(*w.stored.index.db, std::nullopt, w.cancel, w.events);
    ASSERT_TRUE(purged) << purged.error().text();
    EXPECT_EQ(purged->ok, 1u) << ::testing::PrintToString(purged->errors);
    EXPECT_TRUE(w.raws("Trash").empty());
    EXPECT_EQ(w.count("SELECT count(*) FROM trashed WHERE state='purged'"), 1);
  }
}

// The copy a failed run left holds the parts that run was asked to cut. A later run asked for
// other parts must not take it for its own new version: the old version would go while a part
// reported as removed is still whole on the server (or one not asked for is gone).
TEST_F(FakeAttachments, AnEarlierCopyWithOtherPartsCutIsNotTakenForTheNewVersion) {
  World w(ca);
  const std::string original =
      mixed(head("Dois", "d@x"), {file_part("a.pdf", "application/pdf", attach_test::payload(3000, 1)),
                                  file_part("b.pdf", "application/pdf", attach_test::payload(3000, 2))});
  std::uint32_t uid = 0;
  {
    std::lock_guard lock(w.fake.mutex());
    w.fake.folder("INBOX");
    w.fake.folder("Trash", "\\HasNoChildren \\Trash");
    uid = w.fake.add("INBOX", {.raw = original, .flags = {"\\Seen"}});
  }
  db::MessageRow row;
  row.uid = uid;
  row.subject = "Dois";
  row.size = static_cast<std::uint32_t>(original.size());
  row.attachments.push_back({"2", "a.pdf", "application/pdf", 3000, false});
  row.attachments.push_back({"3", "b.pdf", "application/pdf", 3000, false});
  attach_test::index_message(*w.stored.index.conn(), w.stored.account.id, "INBOX", 7, row);
  ASSERT_TRUE(db::upsert_folder(*w.stored.index.conn(), w.stored.account.id, "Trash", 7, "trash"));
  auto ids_of = [&](const std::string& parts) {
    auto ids = db::query<std::int64_t>(
        *w.stored.index.conn(),
        "SELECT id FROM attachments WHERE account_id=?1 AND uid=?2 AND instr(?3, part) > 0 ORDER BY part",
        [](db::RowReader& r) { return r.i64(0); }, w.stored.account.id, static_cast<std::int64_t>(uid),
        parts);
    EXPECT_TRUE(ids);
    return ids ? *ids : std::vector<std::int64_t>{};
  };
  auto run = [&](const std::vector<std::int64_t>& ids) {
    auto r = jobs::run_attachments(*w.stored.index.db, ids, AttachmentAction::strip, std::nullopt,
                                   w.backup.path.string(), w.cancel, w.events);
    EXPECT_TRUE(r) << r.error().text();
    return r ? *r : jobs::RunResult{};
  };

  // Only a.pdf: the new version is stored, the answer lost.
  w.fake.fault({"APPEND", A::DropAfter});
  const auto ids_a = ids_of("2");
  ASSERT_EQ(ids_a.size(), 1u);
  EXPECT_EQ(run(ids_a).failed, 1u);

  // Then both: the copy left cuts only a.pdf.
  const auto ids_ab = ids_of("2,3");
  ASSERT_EQ(ids_ab.size(), 2u);
  const auto second = run(ids_ab);
  auto inbox = w.raws("INBOX");
  const bool original_kept = std::count(inbox.begin(), inbox.end(), original) == 1;
  if (second.ok == 1u) {
    // Reported done: the server must hold one version with both parts cut.
    ASSERT_EQ(inbox.size(), 1u);
    const auto leaves = attach_test::leaf_bytes(inbox.front());
    for (const char* part : {"2", "3"}) {
      SCOPED_TRACE(part);
      ASSERT_TRUE(leaves.contains(part));
      EXPECT_NE(leaves.at(part).find("X-Molvara-Removed"), std::string::npos) << "reported cut, still whole";
    }
  } else {
    EXPECT_EQ(second.failed, 1u);
    EXPECT_TRUE(original_kept);
  }
}

// The folder read again after the strip cannot be opened: one line among the errors, and the strip
// stands (the next scan reads the new version).
// A server that stores the new version cut short: the run frees nothing and the server ends with
// the original, whole; when the answer to the APPEND was lost, the damaged copy the next run finds
// is not taken for the new version either (nor is a second one added beside it).
TEST_F(FakeAttachments, ANewVersionStoredDamagedIsNeverTakenForTheOriginal) {
  auto cut = [](const std::string& m) { return m.substr(0, m.size() - 10); };
  for (const bool answer_lost : {false, true}) {
    SCOPED_TRACE(answer_lost ? "the APPEND's answer lost" : "answered");
    World w(ca);
    const std::string original = w.put();
    w.fake.store_appended = cut;
    if (answer_lost) w.fake.fault({"APPEND", A::DropAfter});
    for (int run = 0; run < (answer_lost ? 2 : 1); ++run) {
      const auto r = w.run();
      EXPECT_EQ(r.ok, 0u);
      EXPECT_EQ(r.failed, 1u);
      EXPECT_EQ(r.freed, 0);
    }
    auto inbox = w.raws("INBOX");
    ASSERT_EQ(inbox.size(), answer_lost ? 2u : 1u);
    EXPECT_EQ(inbox.front(), original);
    EXPECT_EQ(w.appends(), 1);
  }
}

// A server whose UID EXPUNGE took a message not asked for (another program's \\Deleted message,
// which the deletion unmarked around it): the message whose deletion met it stands stripped (its original
// went too), the rest of that account's messages are neither fetched nor changed, they count as failed with
// the server's fault named once, and the next account runs.
TEST_F(FakeAttachments, AServerThatExpungedUnaskedStopsItsAccountOnly) {
  World w(ca);
  w.put();
  w.put();
  w.put("Projetos");
  {
    std::lock_guard lock(w.fake.mutex());
    w.fake.add("INBOX", {.raw = "Subject: outra\r\n\r\nde outro programa\r\n", .flags = {"\\Deleted"}});
  }
  w.fake.expunge_all_deleted = true;
  w.fake.before_command = [](fixtures::FakeImap& s, const std::string& line) {
    if (line.starts_with("UID EXPUNGE"))
      for (auto& m : s.find_folder("INBOX")->messages)
        if (m.raw.starts_with("Subject: outra")) m.flags = {"\\Deleted"};
  };
  fixtures::FakeImap next(ca);
  db::Account second = w.stored.account;
  second.id = util::new_uuid();
  second.label = "Outra conta";
  second.port = next.port();
  ASSERT_TRUE(db::insert_account(*w.stored.index.conn(), second));
  ASSERT_TRUE(keyring::save_secret(second.id, "pw"));
  w.stored.keyring.keys.push_back(second.id);
  w.put_on(next, second.id, "INBOX");

  const auto r = w.run(AttachmentAction::strip, {second.id});
  EXPECT_EQ(r.ok, 2u)
      << "the message whose deletion met the fault (its original went), and the next account's";
  EXPECT_EQ(r.failed, 2u);
  std::lock_guard lock(next.mutex());
  ASSERT_EQ(next.find_folder("INBOX")->messages.size(), 1u);
  EXPECT_TRUE(stripped(next.find_folder("INBOX")->messages.front().raw));
  const auto sent = w.fake.commands();
  EXPECT_EQ(std::count_if(sent.begin(), sent.end(),
                          [](const std::string& c) { return c.find("Projetos") != std::string::npos; }),
            0)
      << "the account's other folder is not opened";
  EXPECT_EQ(w.appends(), 1);
  const std::string named = w.stored.account.label + ": o servidor apagou mensagens que não foram pedidas";
  EXPECT_EQ(std::count_if(r.errors.begin(), r.errors.end(),
                          [&](const std::string& e) { return e.starts_with(named); }),
            1)
      << "the fault named once for the rest";
  EXPECT_EQ(r.errors.size(), 1u) << ::testing::PrintToString(r.errors);
  const auto inbox = w.raws("INBOX");
  EXPECT_EQ(std::count_if(inbox.begin(), inbox.end(), [](const std::string& m) { return stripped(m); }), 1);
}

// A server that gives the message's UID to another one after the run read it (it lost its index):
// the other message, of which there is no copy, is neither deleted by the strip nor moved to the
// Trash, and nothing is counted.
TEST_F(FakeAttachments, AUidThatNowNamesAnotherMessageLeavesThatMessage) {
  const std::string stranger = "Subject: outra\r\nFrom: o@x\r\n\r\nnunca copiada\r\n";
  for (const auto action : {AttachmentAction::strip, AttachmentAction::trash_message}) {
    SCOPED_TRACE(action == AttachmentAction::strip ? "strip" : "trash");
    World w(ca);
    w.put();
    w.fake.before_command = [&](fixtures::FakeImap& s, const std::string& line) {
      if (line.starts_with("UID FETCH 1 (UID RFC822.SIZE BODY.PEEK[]<0.")) s.give_uid("INBOX", 1, stranger);
    };
    const auto r = w.run(action);
    EXPECT_EQ(r.ok, 0u);
    EXPECT_EQ(r.failed, 1u);
    EXPECT_EQ(r.freed + r.in_trash, 0);
    auto inbox = w.raws("INBOX");
    ASSERT_FALSE(inbox.empty());
    EXPECT_EQ(inbox.front(), stranger);
    EXPECT_TRUE(w.raws("Trash").empty());
  }
}

// The server announces the message expunged (another client's doing) in the reply to the proof
// before its deletion, and hands its UID to a new message of the same size and header block (a
// re-sent list message): an expunge seen is believed, and the new message, of which there is no
// copy, is neither deleted by the strip nor moved to the Trash; one line says why.
TEST_F(FakeAttachments, AnExpungeSeenLeavesWhatNowHasItsUid) {
  for (const auto action : {AttachmentAction::strip, AttachmentAction::trash_message}) {
    SCOPED_TRACE(action == AttachmentAction::strip ? "strip" : "trash");
    World w(ca);
    w.put();
    const std::string original = w.raws("INBOX").front();
    std::string twin = original;
    twin[twin.size() - 3] = twin[twin.size() - 3] == 'x' ? 'y' : 'x';  // its body, not its header
    w.fake.before_command = [&, done = false](fixtures::FakeImap& s, const std::string& line) mutable {
      if (done || !line.starts_with("UID FETCH 1 (UID RFC822.SIZE BODY.PEEK[]<0.")) return;
      done = true;
      s.expunge_elsewhere("INBOX", 1);
      s.give_uid("INBOX", 1, twin);
    };
    const auto r = w.run(action);
    EXPECT_EQ(r.ok, 0u);
    EXPECT_EQ(r.failed, 1u);
    EXPECT_EQ(r.freed + r.in_trash, 0);
    ASSERT_EQ(r.errors.size(), 1u);
    EXPECT_NE(r.errors[0].find(imap_src::kSeenGone), std::string::npos) << r.errors[0];
    const auto inbox = w.raws("INBOX");
    EXPECT_NE(std::find(inbox.begin(), inbox.end(), twin), inbox.end()) << "the new message stays";
    EXPECT_TRUE(w.raws("Trash").empty());
  }
}

TEST_F(FakeAttachments, AReReadThatFailsIsOneErrorLineAndTheStripStands) {
  World w(ca);
  w.put();
  w.fake.fault({"EXAMINE", A::Reply, 1, 0, "TAG NO [UNAVAILABLE] ocupado\r\n"});
  const auto r = w.run();
  EXPECT_EQ(r.ok, 1u);
  EXPECT_EQ(r.failed, 0u);
  ASSERT_EQ(r.errors.size(), 1u);
  EXPECT_EQ(r.errors.front().rfind("Conta de teste: não foi possível ler de novo o que mudou (INBOX: ", 0),
            0u)
      << r.errors.front();
  EXPECT_NE(r.errors.front().find("ocupado"), std::string::npos) << r.errors.front();
  const auto inbox = w.raws("INBOX");
  ASSERT_EQ(inbox.size(), 1u);
  EXPECT_TRUE(stripped(inbox.front()));
  EXPECT_EQ(w.count("SELECT count(*) FROM ops_log WHERE ok=1"), 1);
  EXPECT_EQ(w.events.lines().back(), "fim 1/1 Concluído");
}

TEST_F(FakeAttachments, GmailMovesTheOldVersionToItsTrashWithTheLabelsKept) {
  World w(ca);
  w.fake.gmail();
  const std::string original = w.put("INBOX", "\r\n", "[Gmail]/Trash");
  const auto r = w.run();
  ASSERT_EQ(r.ok, 1u) << r.errors.front();
  EXPECT_EQ(r.freed, 0);
  EXPECT_EQ(r.in_trash, static_cast<std::int64_t>(original.size()));
  EXPECT_EQ(w.raws("[Gmail]/Trash"), std::vector<std::string>{original});
  {
    std::lock_guard lock(w.fake.mutex());
    const auto& inbox = w.fake.find_folder("INBOX")->messages;
    ASSERT_EQ(inbox.size(), 1u);
    EXPECT_TRUE(stripped(inbox.front().raw));
    EXPECT_NE(std::find(inbox.front().labels.begin(), inbox.front().labels.end(), "\"Projeto X\""),
              inbox.front().labels.end());
  }
  auto pending = db::pending_trash(*w.stored.index.conn(), w.stored.account.id);
  ASSERT_TRUE(pending && pending->size() == 1u);
  EXPECT_EQ(pending->front().message_id, "f@x");
  EXPECT_EQ(pending->front().size, static_cast<std::int64_t>(original.size()));
}

TEST_F(FakeAttachments, LfOnlyMailGetsAnLfMarkerLine) {
  World w(ca);
  w.put("INBOX", "\n");
  ASSERT_EQ(w.run().ok, 1u);
  const auto inbox = w.raws("INBOX");
  ASSERT_EQ(inbox.size(), 1u);
  EXPECT_TRUE(stripped(inbox.front()));
  EXPECT_EQ(inbox.front().find('\r'), std::string::npos);
}

TEST_F(FakeAttachments, AMessageShorterThanItsSizeChangesNothing) {
  World w(ca);
  const std::string original = w.put();
  {
    std::lock_guard lock(w.fake.mutex());
    // The body arrives 100 bytes short of the size the folder was read with.
    w.fake.rewrite = [](const std::string&, const std::string& line, std::string& reply, bool&) {
      if (line.find("BODY.PEEK[]") == std::string::npos) return;
      const auto open = reply.find("BODY[] {") + 8, close = reply.find('}', open);
      const std::size_t n = std::stoul(reply.substr(open, close - open));
      reply.erase(close + 3 + n - 100, 100);
      reply.replace(open, close - open, std::to_string(n - 100));
    };
  }
  for (auto action : {AttachmentAction::strip, AttachmentAction::trash_message}) {
    const auto r = w.run(action);
    ASSERT_EQ(r.failed, 1u);
    EXPECT_NE(
        r.errors.front().find("chegou incompleta do servidor (" + std::to_string(original.size() - 100) +
                              " de " + std::to_string(original.size()) + " bytes)"),
        std::string::npos)
        << r.errors.front();
  }
  EXPECT_EQ(w.raws("INBOX"), std::vector<std::string>{original});
  EXPECT_TRUE(w.raws("Trash").empty());
  EXPECT_EQ(w.appends(), 0);
}

TEST_F(FakeAttachments, WithoutAKnownSizeTheServerIsAsked) {
  World w(ca);
  const std::string original = w.put();
  {
    std::lock_guard lock(w.fake.mutex());
    w.fake.rewrite = [](const std::string&, const std::string& line, std::string& reply, bool&) {
      if (line.find("(UID RFC822.SIZE)") == std::string::npos) return;
      const auto at = reply.find("RFC822.SIZE ") + 12;
      const auto end = reply.find_first_not_of("0123456789", at);
      reply.replace(at, end - at, std::to_string(std::stoul(reply.substr(at, end - at)) + 1));
    };
  }
  auto conn = imap_src::connect_with("localhost", w.fake.port(), "user", imap_src::ImapAuth::Password{"pw"});
  ASSERT_TRUE(conn && conn->select("INBOX"));
  auto whole = jobs::fetch_whole(*conn, 1);
  ASSERT_FALSE(whole);
  EXPECT_NE(whole.error().text().find("chegou incompleta"), std::string::npos) << whole.error().text();
  auto known = jobs::fetch_whole(*conn, 1, static_cast<std::uint32_t>(original.size()));
  ASSERT_TRUE(known) << known.error().text();
  EXPECT_EQ(known->raw, original);
}

}  // namespace
