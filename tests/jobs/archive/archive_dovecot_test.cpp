// The archive run against a real Dovecot, in each mode: what lands on disk, on the server and in
// the index, the log row and the progress; numbered second copies, refused destinations, a server
// whose folders live under "INBOX." with "." as delimiter, and a cancellation in folder 2 of 3.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

#include "archive_mailbox.hpp"
#include "db/statement.hpp"
#include "fixtures/dovecot_suite.hpp"
#include "jobs/archive/archive_run.hpp"
#include "jobs/human_size.hpp"
#include "jobs/purge/trash_summary.hpp"
#include "jobs/scan/scan_command.hpp"
#include "jobs/scan_support.hpp"

namespace {

namespace fs = std::filesystem;
using archive_test::kCutoff;
using archive_test::kPassword;
using archive_test::mail;
using archive_test::Mailbox;
using jobs::ArchiveMode;

// Gives each test a mailbox of its own, since googletest builds a new fixture object for every
// test. The tests share one pattern: put messages on the server, scan them into the index, run the
// archive in one mode, then compare server, disk, index and log with what was put.
class ArchiveDovecot : public fixtures::DovecotSuite {
 protected:
  // Initialised while the fixture is constructed, before any SetUp() of the object, so `server`
  // must already point to a running Dovecot by then.
  Mailbox box{*server, new_user("arq", kPassword)};
};

TEST_F(ArchiveDovecot, ExportAndTrashWritesVerifiedFilesThenMovesAndRecordsEachMessage) {
  const std::string a = mail("a@x", "Primeiro", "Tue, 5 Mar 2019 14:03:22 +0000");
  const std::string b = mail("b@x", "Segundo: sem/barra", "Sat, 1 May 2021 10:00:00 +0000");
  // The empty first argument gives a message without a Message-ID. It is exported and moved like
  // the others but gets no pending record, so the counts below are four messages and three
  // records.
  const std::string c = mail("", "Sem identificador", "Sun, 2 Jun 2019 10:00:00 +0000");
  const std::string l = mail("l@x", "Da lista", "Sun, 2 Jun 2019 10:00:00 +0000");
  // Dated after the cutoff of 01/01/2023, so it must stay in INBOX and count in no figure.
  const std::string recent = mail("r@x", "Recente", "Mon, 1 Apr 2024 10:00:00 +0000");
  // The order fixes the UIDs the file names begin with: a is 1, b is 2, c is 3 and the recent one
  // 4. The message in the other folder is 1 again, as UIDs are counted per folder.
  for (const auto* m : {&a, &b, &c, &recent}) box.put("INBOX", *m);
  // The server's name for "Relatórios" in IMAP's modified UTF-7, where "&APM-" is "ó" (U+00F3).
  // Calls that ask the server or the index take this form; paths on disk and progress lines show
  // the readable one.
  box.put("Relat&APM-rios", l);
  box.scan();

  auto r = box.run(ArchiveMode::ExportAndTrash);
  ASSERT_TRUE(r) << r.error().text();
  EXPECT_EQ(r->ok, 4u);
  EXPECT_EQ(r->failed, 0u);
  EXPECT_TRUE(r->errors.empty());
  // Messages in the Trash still take up room on the server, so their bytes count in `in_trash` and
  // nothing is freed yet.
  EXPECT_EQ(r->freed, 0);
  const auto total = static_cast<std::int64_t>(a.size() + b.size() + c.size() + l.size());
  EXPECT_EQ(r->in_trash, total);

  // Each file holds the message exactly, under account / folder display name / year.
  const fs::path root = box.dest.path() / "Conta de teste";
  // Comparing whole maps also rules out extra files, such as a leftover partial one or an export
  // of the recent message. In b's subject both ":" and "/" become "_", so the slash cannot open
  // another folder level.
  EXPECT_EQ(
      archive_test::files_under(box.dest.path()),
      (std::map<std::string, std::string>{{(root / "INBOX/2019/1 - Primeiro.eml").string(), a},
                                          {(root / "INBOX/2021/2 - Segundo_ sem_barra.eml").string(), b},
                                          {(root / "INBOX/2019/3 - Sem identificador.eml").string(), c},
                                          {(root / "Relatórios/2019/1 - Da lista.eml").string(), l}}));
  // Mode 0700: the exported mail can be read by its owner alone. The mask drops bits outside the
  // permission set before comparing.
  EXPECT_EQ(fs::status(root / "INBOX").permissions() & fs::perms::all, fs::perms::owner_all);

  // The server: only the recent message stays; the Trash holds the four.
  EXPECT_EQ(box.contents("INBOX").size(), 1u);
  const auto trash = box.contents("Trash");
  ASSERT_EQ(trash.size(), 4u);
  EXPECT_EQ(box.indexed("INBOX"), 1);
  EXPECT_EQ(box.indexed("Relat&APM-rios"), 0);

  // One pending record per message with a Message-ID, with its digest and its UID in the Trash.
  EXPECT_EQ(archive_test::trash_rows(*box.stored.index.conn(), box.stored.account.id),
            (std::vector<std::string>{"pending|a@x|" + std::to_string(a.size()) + "|1|1",
                                      "pending|b@x|" + std::to_string(b.size()) + "|1|1",
                                      "pending|l@x|" + std::to_string(l.size()) + "|1|1"}));
  // The three rows above all end in the same values, so they cannot show which UID was recorded.
  // This loop looks each recorded UID up in the Trash and checks that the message there is the one
  // the record names.
  auto st = db::Statement::prepare(*box.stored.index.conn(), "SELECT trash_uid, message_id FROM trashed");
  while (st->step().value_or(false)) {
    const auto uid = static_cast<std::uint32_t>(sqlite3_column_int64(st->raw(), 0));
    const std::string id = reinterpret_cast<const char*>(sqlite3_column_text(st->raw(), 1));
    ASSERT_TRUE(trash.contains(uid));
    // The angle brackets make the search match the Message-ID as a whole, not a longer one ending
    // in the same text or an address in another header.
    EXPECT_NE(trash.at(uid).find("<" + id + ">"), std::string::npos) << "the recorded UID is another message";
  }

  EXPECT_EQ(box.last_log(), "exportar-e-lixo|" + box.stored.account.id +
                                "|Conta de teste · antes de 01/01/2023 · 4 e-mails · 0 falhas · " +
                                jobs::human_size(total) + " no Lixo");
  // Then the three folders it changed read again: the Trash's four new messages are in the index,
  // carried there under the UIDs the moves answered, so that read fetches none of them.
  auto progress = box.events.lines();
  // Nine lines from the end: four messages, the start of the second reading, one line for each of
  // its three folders, and the end. The subtraction needs at least nine lines to exist; earlier
  // ones are not compared.
  EXPECT_EQ(std::vector<std::string>(progress.end() - 9, progress.end()),
            (std::vector<std::string>{
                "mensagem 1/4 INBOX · Primeiro", "mensagem 2/4 INBOX · Segundo: sem/barra",
                "mensagem 3/4 INBOX · Sem identificador", "mensagem 4/4 Relatórios · Da lista",
                "releitura 0/3 A ler de novo as pastas alteradas", "pasta 0/3 Trash: a listar",
                "pasta 1/3 Relatórios: a listar", "pasta 2/3 INBOX: a listar", "fim 4/4 Concluído"}));
  EXPECT_EQ(box.indexed("Trash"), 4);

  // The summary counts the pending records.
  auto index = box.stored.index.db->lock();
  auto summary = jobs::trash_summary(*index, std::nullopt);
  ASSERT_TRUE(summary);
  // Three although the Trash holds four: the message without a Message-ID has no record to count,
  // and its bytes are missing from the size for the same reason.
  EXPECT_EQ(summary->messages, 3u);
  EXPECT_EQ(summary->size, static_cast<std::int64_t>(a.size() + b.size() + l.size()));
  EXPECT_EQ(summary->accounts, std::vector<std::string>{"Conta de teste"});
}

TEST_F(ArchiveDovecot, ExportOnlyTwiceKeepsBothCopiesAndTheServerAsItWas) {
  const std::string a = mail("a@x", "Relatório");
  box.put("INBOX", a);
  box.scan();
  // Contents are keyed by UID, so the comparison after both runs would also notice a message that
  // was moved away and put back, because it would return under a new UID.
  const auto before = box.contents("INBOX");
  for (int i = 0; i < 2; ++i) {
    auto r = box.run(ArchiveMode::ExportOnly);
    ASSERT_TRUE(r) << r.error().text();
    EXPECT_EQ(r->ok, 1u);
    EXPECT_EQ(r->in_trash, 0);
  }
  const fs::path dir = box.dest.path() / "Conta de teste/INBOX/2019";
  // The second run finds "1 - Relatório.eml" taken and puts " (2)" before the extension, leaving
  // the first file as it was.
  EXPECT_EQ(archive_test::files_under(box.dest.path()),
            (std::map<std::string, std::string>{{(dir / "1 - Relatório.eml").string(), a},
                                                {(dir / "1 - Relatório (2).eml").string(), a}}));
  EXPECT_EQ(box.contents("INBOX"), before);
  EXPECT_EQ(box.indexed("INBOX"), 1);
  EXPECT_TRUE(archive_test::trash_rows(*box.stored.index.conn(), box.stored.account.id).empty());
  EXPECT_EQ(box.last_log(), "exportar|" + box.stored.account.id +
                                "|Conta de teste · antes de 01/01/2023 · 1 e-mails · 0 falhas · 0 KB");
}

TEST_F(ArchiveDovecot, AnExportThatCannotBeWrittenLeavesTheMessageOnTheServer) {
  const std::string a = mail("a@x", "Fica");
  box.put("INBOX", a);
  box.scan();
  archive_test::write_file(box.dest.path() / "ficheiro", "x");
  const fs::path read_only = box.dest.path() / "só-leitura";
  fs::create_directory(read_only);
  // Read-only for the superuser too (tests run as root): a read-only bind mount onto itself.
  const bool root = ::geteuid() == 0;
  if (root) {
    ASSERT_EQ(::mount(read_only.c_str(), read_only.c_str(), nullptr, MS_BIND, nullptr), 0)
        << std::strerror(errno);
    // Linux ignores the read-only flag when a bind mount is first made, so it takes this second
    // call, a remount, to apply it.
    ASSERT_EQ(::mount(nullptr, read_only.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr), 0)
        << std::strerror(errno);
  } else {
    // Replaces the whole mode: the folder can still be listed and entered, but nothing can be
    // created in it.
    fs::permissions(read_only, fs::perms::owner_read | fs::perms::owner_exec);
  }
  // Undoes the mount even when a later assertion returns early, and before the fixture with its
  // destination folder is destroyed. The lazy detach works even if something still holds the mount
  // busy. `path` is a reference, so `read_only` must be declared before this object.
  struct Unmount {
    const fs::path& path;
    bool mounted;
    ~Unmount() {
      if (mounted) ::umount2(path.c_str(), MNT_DETACH);
    }
  } unmount{read_only, root};
  // The expected texts differ in the path they name: under the plain file it is the full year
  // folder, in the read-only folder it is the first folder that had to be created, "Conta de
  // teste".
  struct Case {
    const char* name;
    std::optional<std::string> destination;
    std::string error;
  } cases[] = {
      {"no destination", std::nullopt, "INBOX · Fica: sem destino"},
      {"an empty text is none: nothing lands in the current folder", "", "INBOX · Fica: sem destino"},
      {"a relative path", "arquivo", "INBOX · Fica: o destino tem de ser um caminho absoluto"},
      {"a folder that cannot hold folders", (box.dest.path() / "ficheiro").string(),
       "INBOX · Fica: Not a directory: " + (box.dest.path() / "ficheiro/Conta de teste/INBOX/2019").string()},
      {"a read-only folder", read_only.string(),
       std::string("INBOX · Fica: ") + (root ? "Read-only file system: " : "Permission denied: ") +
           (read_only / "Conta de teste").string()},
  };
  // All five cases share one mailbox. That works because each refused export must leave the
  // message in INBOX and in the index, where the next case finds it again.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = box.run(ArchiveMode::ExportAndTrash, c.destination);
    // A refused destination does not fail the run as a whole: the result is a success that counts
    // one failed message and says why.
    ASSERT_TRUE(r) << r.error().text();
    EXPECT_EQ(r->ok, 0u);
    EXPECT_EQ(r->failed, 1u);
    EXPECT_EQ(r->errors, std::vector<std::string>{c.error});
    EXPECT_EQ(box.contents("INBOX").size(), 1u);
    EXPECT_EQ(box.indexed("INBOX"), 1);
  }
  // These are the folders an empty or a relative destination would have created under the current
  // directory.
  for (const char* name : {"Conta de teste", "arquivo"}) EXPECT_FALSE(fs::exists(fs::current_path() / name));
  EXPECT_TRUE(box.contents("Trash").empty());
  EXPECT_TRUE(archive_test::trash_rows(*box.stored.index.conn(), box.stored.account.id).empty());
}

TEST_F(ArchiveDovecot, ServerFolderMovesIntoYearFoldersAndForgetsTheMessages) {
  box.put("INBOX", mail("a@x", "A", "Tue, 5 Mar 2019 14:03:22 +0000"));
  box.put("INBOX", mail("b@x", "B", "Sat, 1 May 2021 10:00:00 +0000"));
  box.scan();
  // This mode writes nothing to disk, so it is run without a destination.
  auto r = box.run(ArchiveMode::ServerFolder, std::nullopt);
  ASSERT_TRUE(r) << r.error().text();
  EXPECT_EQ(r->ok, 2u);
  EXPECT_TRUE(r->errors.empty());
  EXPECT_EQ(box.contents("Arquivo Molvara/2019").size(), 1u);
  EXPECT_EQ(box.contents("Arquivo Molvara/2021").size(), 1u);
  EXPECT_TRUE(box.contents("INBOX").empty());
  EXPECT_EQ(box.indexed("INBOX"), 0);
  EXPECT_EQ(box.last_log(), "arquivar-no-servidor|" + box.stored.account.id +
                                "|Conta de teste · antes de 01/01/2023 · 2 e-mails · 0 falhas · 0 KB");
  // A second run does not take the archive folders.
  box.scan();
  // The scan has put the moved messages into the index under their year folders, and they are
  // still older than the cutoff. Only leaving those folders out keeps both figures at zero.
  auto again = box.run(ArchiveMode::ServerFolder, std::nullopt);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->ok + again->failed, 0u);
}

TEST_F(ArchiveDovecot, NothingSelectedStillSignsInAndLogs) {
  box.put("INBOX", mail("r@x", "Recente", "Mon, 1 Apr 2024 10:00:00 +0000"));
  box.scan();
  auto r = box.run(ArchiveMode::ExportAndTrash);
  ASSERT_TRUE(r) << r.error().text();
  // An empty selection is no error: the run still ends normally, with its log row and a closing
  // "0/0".
  EXPECT_EQ(r->ok + r->failed, 0u);
  EXPECT_EQ(box.last_log(), "exportar-e-lixo|" + box.stored.account.id +
                                "|Conta de teste · antes de 01/01/2023 · 0 e-mails · 0 falhas · 0 KB");
  EXPECT_EQ(box.events.lines().back(), "fim 0/0 Concluído");
}

TEST_F(ArchiveDovecot, CancelInTheSecondOfThreeFoldersFinishesThatFolderAndOpensNoOther) {
  for (const char* f : {"A", "B", "C"})
    for (int i = 1; i <= 3; ++i)
      box.put(f, mail(std::string(f) + std::to_string(i) + "@x", f + std::to_string(i)));
  box.scan();
  // Sets the flag from inside the run, at the progress line for B1. That message's step has
  // already begun and is completed; the flag is obeyed before B2.
  box.events.on_event = [&](const std::string& line) {
    if (line.find("B · B1") != std::string::npos) box.cancel = true;
  };
  auto r = box.run(ArchiveMode::ExportAndTrash);
  ASSERT_TRUE(r) << r.error().text();
  EXPECT_EQ(r->ok, 4u);  // A1-A3 and B1, whose step had begun
  EXPECT_EQ(r->failed, 0u);
  // The cancellation is reported among the errors but is not a failed message, so `failed` stays 0
  // with five messages left unmoved.
  EXPECT_EQ(r->errors, std::vector<std::string>{"cancelado pelo utilizador"});
  EXPECT_EQ(box.contents("A").size(), 0u);
  EXPECT_EQ(box.contents("B").size(), 2u);
  EXPECT_EQ(box.contents("C").size(), 3u);
  EXPECT_EQ(box.indexed("A"), 0);
  EXPECT_EQ(box.indexed("B"), 2);
  EXPECT_EQ(box.indexed("C"), 3);
  EXPECT_EQ(archive_test::trash_rows(*box.stored.index.conn(), box.stored.account.id).size(), 4u);
  // The closing line shows the full count of nine even though only four were moved; the log row
  // carries the real figure.
  EXPECT_EQ(box.events.lines().back(), "fim 9/9 Concluído");
  EXPECT_NE(box.last_log().find("· 4 e-mails · 0 falhas ·"), std::string::npos);
}

// UIDs the index read under another UIDVALIDITY, or under one it no longer holds, may name other
// messages: nothing of that folder is exported or moved, in any mode.
TEST_F(ArchiveDovecot, AFolderTheIndexCannotCheckIsLeftAlone) {
  // Each change touches only the folder's own row. The two message rows stay in the index, so the
  // run still selects them and has to refuse them itself.
  struct Case {
    const char* what;
    const char* change;  // what the index loses after the scan
  } cases[] = {
      {"the folder's UIDVALIDITY removed from the index", "DELETE FROM folders WHERE name='INBOX'"},
      {"another UIDVALIDITY in the index", "UPDATE folders SET uidvalidity=uidvalidity+1 WHERE name='INBOX'"},
  };
  for (const auto& c : cases) {
    for (const auto& [mode, name] : {std::pair{ArchiveMode::ExportAndTrash, "export_and_trash"},
                                     std::pair{ArchiveMode::ServerFolder, "server_folder"},
                                     std::pair{ArchiveMode::ExportOnly, "export_only"}}) {
      SCOPED_TRACE(std::string(c.what) + ", " + name);
      // A new mailbox for each of the six combinations, so that neither a changed index nor a
      // moved message carries over to the next.
      Mailbox fresh{*server, new_user("uidv", kPassword)};
      fresh.put("INBOX", mail("a@x", "A"));
      fresh.put("INBOX", mail("b@x", "B"));
      fresh.scan();
      const auto before = fresh.contents("INBOX");
      // Must come after the scan, which records the UIDVALIDITY, and before the run, which
      // compares it with the server's.
      fresh.stored.index.exec(c.change);
      auto r = fresh.run(mode);
      ASSERT_TRUE(r) << r.error().text();
      EXPECT_EQ(r->ok, 0u);
      EXPECT_EQ(r->failed, 2u);
      // One line for the whole folder, while `failed` counts both of its messages.
      EXPECT_EQ(r->errors, std::vector<std::string>{"INBOX: a pasta mudou no servidor: analise de novo"});
      EXPECT_EQ(fresh.contents("INBOX"), before);
      EXPECT_TRUE(fresh.contents("Trash").empty());
      EXPECT_TRUE(archive_test::files_under(fresh.dest.path()).empty());
      EXPECT_EQ(fresh.indexed("INBOX"), 2);
      EXPECT_TRUE(archive_test::trash_rows(*fresh.stored.index.conn(), fresh.stored.account.id).empty());
    }
  }
}

// A server whose folders live under the personal namespace "INBOX." with "." as delimiter: the
// top level refuses "Arquivo Molvara", so the archive goes where the server says folders live.
TEST(ArchiveNamespace, ServerFolderGoesUnderThePersonalNamespace) {
  // The prefix and the delimiter are settings of the whole server, so this test starts its own
  // instead of using the suite's. It is declared before the mailbox and therefore outlives it.
  fixtures::Dovecot::Options options;
  options.namespace_prefix = "INBOX.";
  options.separator = '.';
  fixtures::Dovecot server(options);
  server.add_user({"nsuser", kPassword, ""});
  Mailbox box{server, "nsuser"};
  box.put("INBOX", mail("a@x", "A", "Tue, 5 Mar 2019 14:03:22 +0000"));
  box.put("INBOX", mail("b@x", "B", "Sat, 1 May 2021 10:00:00 +0000"));
  box.scan();
  auto r = box.run(ArchiveMode::ServerFolder, std::nullopt);
  ASSERT_TRUE(r) << r.error().text();
  EXPECT_EQ(r->ok, 2u);
  EXPECT_TRUE(r->errors.empty()) << r->errors.front();
  // The same archive as "Arquivo Molvara/2019" on the suite's server, here with the prefix in
  // front and "." between the levels.
  EXPECT_EQ(box.contents("INBOX.Arquivo Molvara.2019").size(), 1u);
  EXPECT_EQ(box.contents("INBOX.Arquivo Molvara.2021").size(), 1u);
  EXPECT_TRUE(box.contents("INBOX").empty());

  // Later runs leave the archive out though its name does not begin with "Arquivo Molvara";
  // export_and_trash on the same server: the Trash is "INBOX.Trash".
  box.put("INBOX", mail("c@x", "C"));
  // The index now holds c and the two archived messages, all three older than the cutoff. The
  // single success expected below shows that only c was taken.
  box.scan();
  auto e = box.run(ArchiveMode::ExportAndTrash);
  ASSERT_TRUE(e) << e.error().text();
  EXPECT_EQ(e->ok, 1u);
  EXPECT_EQ(box.contents("INBOX.Trash").size(), 1u);
}

}  // namespace
