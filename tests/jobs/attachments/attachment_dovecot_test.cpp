// Saving, stripping and trashing against a real Dovecot: the messages the server holds afterwards,
// the copies on disk, the index and the log; cancellation, a failed sign-in, a read-only backup
// folder and a part that cannot be decoded.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <regex>

#include "attachment_support.hpp"
#include "db/accounts.hpp"
#include "db/trash.hpp"
#include "fixtures/dovecot_suite.hpp"
#include "fixtures/raw_session.hpp"
#include "fixtures/sample_mail.hpp"
#include "jobs/attachments/attachment_run.hpp"
#include "jobs/attachments/process_message.hpp"
#include "jobs/purge/purge_trash.hpp"
#include "jobs/scan/scan_command.hpp"
#include "jobs/scan_support.hpp"
#include "keyring/secrets.hpp"
#include "mime_ops/sealed.hpp"
#include "mime_ops/strip.hpp"

namespace {

namespace fs = std::filesystem;
using attach_test::file_part;
using attach_test::head;
using attach_test::mixed;
using attach_test::payload;
using jobs::AttachmentAction;

constexpr const char* kPassword = "attach-pw";

class DovecotAttachments : public fixtures::DovecotSuite {
 protected:
  void deliver(const std::string& raw, const std::string& folder = "INBOX") {
    server->deliver(user, folder, raw, {"\\Seen"}, 1700000000);
  }
  void scan() {
    auto s = jobs::scan_command(*stored.index.db, stored.account.id, cancel, events);
    ASSERT_TRUE(s) << s.error().text();
    ASSERT_TRUE(s->errors.empty()) << s->errors.front();
  }
  util::Result<jobs::RunResult> run(AttachmentAction action, const std::vector<std::int64_t>& ids,
                                    const std::optional<std::string>& destination = std::nullopt) {
    return jobs::run_attachments(*stored.index.db, ids, action, destination, backup.path.string(), cancel,
                                 events);
  }
  std::vector<std::int64_t> ids(const std::optional<std::string>& filename = std::nullopt) {
    return attach_test::attachment_ids(*stored.index.conn(), stored.account.id, filename);
  }
  std::int64_t count(const std::string& sql) { return attach_test::count(*stored.index.conn(), sql); }
  // Every message of a folder as the server gives it, by UID.
  std::map<std::uint32_t, std::string> on_server(const std::string& folder = "INBOX") {
    auto c =
        imap_src::connect_with(server->host(), server->port(), user, imap_src::ImapAuth::Password{kPassword});
    EXPECT_TRUE(c);
    std::map<std::uint32_t, std::string> out;
    if (!c || !c->examine(folder)) return out;
    auto uids = fixtures::raw_session(*c).uid_search("ALL");
    for (std::uint32_t u : *uids) out[u] = c->fetch_raw(u)->raw;
    std::move(*c).logout();
    return out;
  }
  std::string only(const std::string& folder = "INBOX") {
    auto all = on_server(folder);
    EXPECT_EQ(all.size(), 1u) << folder;
    return all.empty() ? "" : all.begin()->second;
  }
  // Files under the backup folder.
  std::vector<fs::path> backups() {
    std::vector<fs::path> out;
    for (const auto& e : fs::recursive_directory_iterator(backup.path))
      if (e.is_regular_file()) out.push_back(e.path());
    return out;
  }

  std::string user = new_user("att", kPassword);
  scan_test::StoredAccount stored{server->host(), server->port(), user, kPassword, "Trabalho"};
  attach_test::TempDir backup, dest;
  std::atomic<bool> cancel{false};
  scan_test::Events events;
};

// The marker line and the rest of a stripped message.
std::pair<std::string, std::string> split_marker(const std::string& raw) {
  static const std::regex marker("^X-Molvara-Stripped: ([0-9a-f-]{36})\r?\n");
  std::smatch m;
  if (!std::regex_search(raw, m, marker)) return {"", raw};
  return {m[1], raw.substr(m[0].length())};
}

TEST_F(DovecotAttachments, StripLeavesEveryOtherPartAsItWas) {
  const std::string pdf = payload(30000, 1), png = payload(2000, 2);
  const std::string inner = head("Encaminhada", "inner@x") + "Content-Type: text/plain\r\n\r\nolá\r\n";
  struct Case {
    const char* name;
    std::string raw;
    std::string strip;  // the file name of the part to strip
  } cases[] = {
      {"plain", mixed(head("Plano", "p1@x"), {file_part("plano.pdf", "application/pdf", pdf)}), "plano.pdf"},
      {"LF delivered",
       mixed(head("LF", "p2@x", "\n"), {file_part("lf.pdf", "application/pdf", pdf, "\n")}, "\n"), "lf.pdf"},
      {"nested multipart",
       head("Aninhada", "p3@x") +
           "Content-Type: multipart/mixed; boundary=out\r\n\r\n--out\r\nContent-Type: multipart/alternative; "
           "boundary=alt\r\n\r\n--alt\r\nContent-Type: text/plain\r\n\r\ntexto\r\n--alt\r\nContent-Type: "
           "text/html\r\n\r\n<p>texto</p>\r\n--alt--\r\n--out\r\nContent-Type: multipart/mixed; "
           "boundary=in\r\n\r\n"
           "--in\r\n" +
           file_part("fundo.pdf", "application/pdf", pdf) + "--in\r\n" +
           file_part("fica.png", "image/png", png) + "--in--\r\n--out--\r\n",
       "fundo.pdf"},
      {"inline image",
       head("Logo", "p4@x") +
           "Content-Type: multipart/related; boundary=rel\r\n\r\n--rel\r\nContent-Type: "
           "text/html\r\n\r\n<img "
           "src=\"cid:l\">\r\n--rel\r\nContent-Type: image/png; name=\"logo.png\"\r\nContent-ID: <l>\r\n"
           "Content-Disposition: inline; filename=\"logo.png\"\r\nContent-Transfer-Encoding: base64\r\n\r\n" +
           attach_test::base64_lines(png, "\r\n") + "--rel\r\n" +
           file_part("anexo.pdf", "application/pdf", pdf) + "--rel--\r\n",
       "logo.png"},
      {"attached message",
       mixed(head("Com anexo", "p5@x"),
             {"Content-Type: message/rfc822\r\nContent-Disposition: attachment; filename=\"fw.eml\"\r\n\r\n" +
                  inner,
              file_part("fica.pdf", "application/pdf", pdf)}),
       "fw.eml"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    user = new_user("strip", kPassword);
    scan_test::StoredAccount account(server->host(), server->port(), user, kPassword, "Conta");
    server->deliver(user, "INBOX", c.raw, {"\\Seen", "\\Flagged"}, 1700000000);
    ASSERT_TRUE(jobs::scan_command(*account.index.db, account.account.id, cancel, events));
    const auto chosen = attach_test::attachment_ids(*account.index.conn(), account.account.id, c.strip);
    ASSERT_EQ(chosen.size(), 1u);
    const std::int64_t others =
        attach_test::count(*account.index.conn(), "SELECT count(*) FROM attachments") - 1;
    const std::string before = only();
    auto result = jobs::run_attachments(*account.index.db, chosen, AttachmentAction::strip, std::nullopt,
                                        backup.path.string(), cancel, events);
    ASSERT_TRUE(result) << result.error().text();
    ASSERT_EQ(result->ok, 1u) << (result->errors.empty() ? "" : result->errors.front());

    const std::string after = only();
    const auto [marker, rest] = split_marker(after);
    ASSERT_FALSE(marker.empty()) << after.substr(0, 200);
    const auto old_leaves = attach_test::leaf_bytes(before), new_leaves = attach_test::leaf_bytes(rest);
    ASSERT_EQ(old_leaves.size(), new_leaves.size());
    int replaced = 0;
    for (const auto& [id, bytes] : old_leaves) {
      if (new_leaves.at(id) == bytes) continue;
      ++replaced;
      EXPECT_NE(new_leaves.at(id).find("X-Molvara-Removed: \"" + c.strip + "\""), std::string::npos);
      EXPECT_NE(new_leaves.at(id).find("Cópia guardada em: " + backup.path.string()), std::string::npos);
    }
    EXPECT_EQ(replaced, 1);
    // The backup is the message as it was, and the index holds the new version in the old one's
    // place (the run read the folder again).
    const auto files = backups();
    ASSERT_FALSE(files.empty());
    EXPECT_EQ(attach_test::read_file(files.back()), before);
    fs::remove_all(backup.path / "Conta");
    EXPECT_EQ(attach_test::count(*account.index.conn(), "SELECT count(*) FROM messages"), 1);
    EXPECT_EQ(attach_test::count(*account.index.conn(), "SELECT count(*) FROM messages WHERE uid=1"), 0);
    EXPECT_GE(others, 0);
    EXPECT_EQ(result->freed, std::max<std::int64_t>(0, static_cast<std::int64_t>(before.size()) -
                                                           static_cast<std::int64_t>(after.size())));
    // The flags stay with the new version.
    auto c2 =
        imap_src::connect_with(server->host(), server->port(), user, imap_src::ImapAuth::Password{kPassword});
    ASSERT_TRUE(c2 && c2->examine("INBOX"));
    auto flags = c2->fetch_raw(*fixtures::raw_session(*c2).uid_search("ALL")->begin())->flags;
    EXPECT_NE(std::find(flags.begin(), flags.end(), "\\Flagged"), flags.end());
    std::move(*c2).logout();
  }
}

TEST_F(DovecotAttachments, StripWithDestinationSavesEachPartAndPointsTheNotesThere) {
  const std::string a = payload(5000, 3), b = payload(7000, 4);
  deliver(mixed(head("Dois", "two@x"),
                {file_part("doc.pdf", "application/pdf", a), file_part("doc.pdf", "application/pdf", b)}));
  scan();
  auto chosen = ids();
  ASSERT_EQ(chosen.size(), 2u);
  // The same id twice asks for one part once.
  chosen.push_back(chosen.front());
  auto result = run(AttachmentAction::strip, chosen, dest.path.string());
  ASSERT_TRUE(result) << result.error().text();
  ASSERT_EQ(result->ok, 1u) << result->errors.front();
  ASSERT_EQ(result->saved_files.size(), 2u);
  EXPECT_EQ(result->saved_files[0], (dest.path / "doc.pdf").string());
  EXPECT_EQ(result->saved_files[1], (dest.path / "doc (2).pdf").string());
  EXPECT_EQ(attach_test::read_file(result->saved_files[0]), a);
  EXPECT_EQ(attach_test::read_file(result->saved_files[1]), b);
  const std::string after = only();
  for (const auto& f : result->saved_files)
    EXPECT_NE(after.find("Cópia guardada em: " + f + "\r\n"), std::string::npos);
  EXPECT_EQ(backups().size(), 1u);
  // Private files and folders.
  struct stat st;
  ASSERT_EQ(::stat(result->saved_files[0].c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(::stat(backups().front().parent_path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  // One log row with both names.
  const auto log = stored.index.log_rows();
  ASSERT_EQ(log.size(), 2u);  // the scan's, then the strip's
  EXPECT_NE(
      log[1].find("remover-anexos|" + stored.account.id + "|Trabalho · INBOX · Dois · doc.pdf, doc.pdf · "),
      std::string::npos)
      << log[1];
  EXPECT_EQ(events.lines("mensagem"), std::vector<std::string>{"mensagem 1/1 Dois"});
}

TEST_F(DovecotAttachments, SaveWritesFilesAndLeavesTheServerAlone) {
  const std::string pdf = payload(4000, 5);
  deliver(mixed(head("Guardar", "s@x"), {file_part("guardar.pdf", "application/pdf", pdf)}));
  scan();
  const std::string before = only();
  auto refused = run(AttachmentAction::save, ids());
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().text(), "escolha a pasta de destino");

  auto result = run(AttachmentAction::save, ids(), (dest.path / "novo" / "sub").string());
  ASSERT_TRUE(result) << result.error().text();
  EXPECT_EQ(result->ok, 1u);
  ASSERT_EQ(result->saved_files.size(), 1u);
  EXPECT_EQ(attach_test::read_file(result->saved_files[0]), pdf);
  EXPECT_EQ(only(), before);
  EXPECT_EQ(count("SELECT count(*) FROM messages"), 1);
  EXPECT_TRUE(backups().empty());
  // The dated folder of the account, empty.
  ASSERT_EQ(std::distance(fs::directory_iterator(backup.path / "Trabalho"), {}), 1);
  const auto log = stored.index.log_rows();
  EXPECT_TRUE(log.back().ends_with("· guardar.pdf · 0 KB")) << log.back();
  EXPECT_EQ(log.back().rfind("salvar-anexos|", 0), 0u);
}

TEST_F(DovecotAttachments, TrashMessageMovesTheWholeMessageAndRecordsIt) {
  deliver(mixed(head("Lixo", "lixo@x"), {file_part("x.pdf", "application/pdf", payload(3000, 6))}));
  scan();
  const std::string before = only();
  auto result = run(AttachmentAction::trash_message, ids());
  ASSERT_TRUE(result) << result.error().text();
  ASSERT_EQ(result->ok, 1u) << result->errors.front();
  EXPECT_EQ(result->in_trash, static_cast<std::int64_t>(before.size()));
  EXPECT_EQ(result->freed, 0);
  EXPECT_TRUE(on_server().empty());
  EXPECT_EQ(only("Trash"), before);
  auto pending = db::pending_trash(*stored.index.conn(), stored.account.id);
  ASSERT_TRUE(pending);
  ASSERT_EQ(pending->size(), 1u);
  EXPECT_EQ(pending->front().message_id, "lixo@x");
  EXPECT_EQ(pending->front().size, static_cast<std::int64_t>(before.size()));
  EXPECT_EQ(attach_test::read_file(pending->front().backup_path), before);
  EXPECT_TRUE(pending->front().copy.sha256.has_value());
  EXPECT_EQ(count("SELECT count(*) FROM messages WHERE folder='INBOX'"), 0);
  EXPECT_TRUE(stored.index.log_rows().back().ends_with(" no Lixo"));

  // A message chosen inside the Trash: its backup is written, the server is not touched.
  scan();
  auto in_trash = run(AttachmentAction::trash_message, ids());
  ASSERT_TRUE(in_trash);
  EXPECT_EQ(in_trash->failed, 1u);
  EXPECT_TRUE(in_trash->errors.front().ends_with(jobs::kAlreadyInTrash));
  EXPECT_EQ(only("Trash"), before);
}

// The move records where the message lies in the Trash, so that the purge deletes exactly it: a
// second Trash message with the same Message-ID and size (delivered first: the lower UID) stays.
TEST_F(DovecotAttachments, AMessageMovedToTheTrashIsPurgedByItsOwnUid) {
  const std::string ours =
      mixed(head("Lixo", "gemeo@x"), {file_part("x.pdf", "application/pdf", payload(3000, 6))});
  std::string twin = ours;
  twin.replace(twin.find("Subject: Lixo"), 13, "Subject: Lixa");
  ASSERT_EQ(twin.size(), ours.size());
  deliver(twin, "Trash");
  deliver(ours);
  scan();
  auto moved = run(AttachmentAction::trash_message, ids("x.pdf"));
  ASSERT_TRUE(moved) << moved.error().text();
  ASSERT_EQ(moved->ok, 1u) << moved->errors.front();

  std::uint32_t trash_uid = 0;
  for (const auto& [uid, raw] : on_server("Trash"))
    if (raw == ours) trash_uid = uid;
  ASSERT_NE(trash_uid, 0u);
  auto pending = db::pending_trash(*stored.index.conn(), stored.account.id);
  ASSERT_TRUE(pending);
  ASSERT_EQ(pending->size(), 1u);
  EXPECT_EQ(pending->front().copy.trash_uid, trash_uid);
  EXPECT_TRUE(pending->front().copy.trash_uidvalidity.has_value());
  EXPECT_EQ(pending->front().copy.trash_folder, "Trash");

  auto purged = jobs::purge_trash(*stored.index.db, stored.account.id, cancel, events);
  ASSERT_TRUE(purged) << purged.error().text();
  EXPECT_EQ(purged->ok, 1u);
  EXPECT_TRUE(purged->errors.empty());
  EXPECT_EQ(only("Trash"), twin);
  EXPECT_EQ(attach_test::read_file(pending->front().backup_path), ours);
}

// The sample mail other suites deliver: its attachments decode, so a strip of each goes through.
TEST_F(DovecotAttachments, TheSampleMailStrips) {
  for (int i = 1; i <= 4; ++i) deliver(fixtures::sample_mail(i, true));
  scan();
  auto result = run(AttachmentAction::strip, ids());
  ASSERT_TRUE(result) << result.error().text();
  EXPECT_EQ(result->ok, 4u);
  EXPECT_TRUE(result->errors.empty()) << result->errors.front();
}

TEST_F(DovecotAttachments, CancelDuringTheThirdOfFiveFinishesIt) {
  for (int i = 1; i <= 5; ++i)
    deliver(mixed(head("M" + std::to_string(i), std::to_string(i) + "@x"),
                  {file_part("f.pdf", "application/pdf", payload(1000, i))}));
  scan();
  events.on_event = [&](const std::string& line) {
    if (line.rfind("mensagem 3/5", 0) == 0) cancel = true;
  };
  auto result = run(AttachmentAction::strip, ids());
  ASSERT_TRUE(result) << result.error().text();
  EXPECT_EQ(result->ok + result->failed, 3u);
  EXPECT_EQ(result->ok, 3u);
  EXPECT_EQ(result->errors.back(), "cancelado pelo utilizador");
  EXPECT_EQ(events.lines().back(), "fim 5/5 Concluído");
  // A cancelled run still reads its folder again: the three new versions in place of the old ones.
  EXPECT_EQ(count("SELECT count(*) FROM messages"), 5);
  EXPECT_EQ(count("SELECT count(*) FROM messages WHERE uid<=3"), 0);
  EXPECT_EQ(on_server().size(), 5u);
}

// Another mail program files the first message away while the run holds it (read, its copies made,
// not yet replaced): that message is not counted as stripped nor its bytes as freed, and the
// run's figures are what the server holds.
TEST_F(DovecotAttachments, AMessageAnotherProgramMovedAwayIsNotCounted) {
  std::vector<std::string> originals;
  for (int i = 1; i <= 17; ++i) {
    originals.push_back(mixed(head("M" + std::to_string(i), std::to_string(i) + "@x"),
                              {file_part("f.pdf", "application/pdf", payload(2000, i))}));
    deliver(originals.back());
  }
  scan();
  // The 17th is read while the first 16 wait for their changes.
  events.on_event = [&](const std::string& line) {
    if (line.rfind("mensagem 17/17", 0) != 0) return;
    auto other =
        imap_src::connect_with(server->host(), server->port(), user, imap_src::ImapAuth::Password{kPassword});
    ASSERT_TRUE(other);
    ASSERT_TRUE(other->ensure_folder("Filed"));
    ASSERT_TRUE(other->select("INBOX"));
    ASSERT_TRUE(fixtures::raw_session(*other).run(imap_src::Command("UID MOVE").atom("1").quoted("Filed")));
    std::move(*other).logout();
  };
  auto result = run(AttachmentAction::strip, ids());
  ASSERT_TRUE(result) << result.error().text();
  EXPECT_EQ(result->ok, 16u);
  EXPECT_EQ(result->failed, 1u);
  EXPECT_EQ(only("Filed"), originals.front());
  std::int64_t freed = 0;
  std::size_t stripped = 0;
  for (const auto& [uid, raw] : on_server()) {
    const auto [marker, rest] = split_marker(raw);
    ASSERT_FALSE(marker.empty()) << "no original is left in the folder";
    for (std::size_t i = 1; i < originals.size(); ++i)
      if (raw.find("Subject: M" + std::to_string(i + 1) + "\r\n") != std::string::npos) {
        freed += static_cast<std::int64_t>(originals[i].size()) - static_cast<std::int64_t>(raw.size());
        ++stripped;
      }
  }
  EXPECT_EQ(stripped, 16u);
  EXPECT_EQ(result->freed, freed);
}

TEST_F(DovecotAttachments, AFailedSignInCountsItsMessagesAndTheNextAccountRuns) {
  // Two accounts in one index; the failing one sorts first.
  const std::string other = new_user("att", kPassword);
  server->deliver(other, "INBOX", mixed(head("A", "a@x"), {file_part("a.pdf", "application/pdf", "aa")}));
  server->deliver(other, "INBOX", mixed(head("B", "b@x"), {file_part("b.pdf", "application/pdf", "bb")}));
  deliver(mixed(head("C", "c@x"), {file_part("c.pdf", "application/pdf", "cc")}));
  db::Account bad = stored.account;
  bad.id = "00000000-0000-4000-8000-000000000000";
  bad.label = "Pessoal";
  bad.username = other;
  ASSERT_TRUE(db::insert_account(*stored.index.conn(), bad));
  ASSERT_TRUE(keyring::save_secret(bad.id, kPassword));
  stored.keyring.keys.push_back(bad.id);
  ASSERT_TRUE(jobs::scan_command(*stored.index.db, bad.id, cancel, events));
  scan();
  ASSERT_TRUE(keyring::save_secret(bad.id, "wrong"));

  // The good account's ids first: the run still goes by account id.
  auto chosen = ids();
  for (auto id : attach_test::attachment_ids(*stored.index.conn(), bad.id)) chosen.push_back(id);
  ASSERT_EQ(chosen.size(), 3u);
  auto result = run(AttachmentAction::strip, chosen);
  ASSERT_TRUE(result) << result.error().text();
  EXPECT_EQ(result->failed, 2u);
  EXPECT_EQ(result->ok, 1u);
  ASSERT_EQ(result->errors.size(), 1u);
  EXPECT_EQ(result->errors.front().rfind("Pessoal: ", 0), 0u) << result->errors.front();
  // No log rows for the account that could not sign in (the scans wrote two).
  EXPECT_EQ(count("SELECT count(*) FROM ops_log WHERE action='remover-anexos'"), 1);
  EXPECT_EQ(
      count("SELECT count(*) FROM ops_log WHERE action='remover-anexos' AND account_id='" + bad.id + "'"), 0);
}

TEST_F(DovecotAttachments, AReadOnlyBackupFolderChangesNothingOnTheServer) {
  deliver(mixed(head("RO", "ro@x"), {file_part("ro.pdf", "application/pdf", payload(2000, 9))}));
  scan();
  const std::string before = only();
  struct Case {
    const char* name;
    bool dated_folder_exists;  // else the run cannot make the account's folder
  } cases[] = {{"account folder cannot be made", false}, {"message folder cannot be made", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    attach_test::TempDir root;
    if (c.dated_folder_exists) {
      // The run names the folder by the day it starts on: the next day's is there too, for a run
      // that starts just after midnight.
      const std::time_t now = std::time(nullptr);
      for (std::time_t at : {now, now + 600}) {
        std::tm local{};
        localtime_r(&at, &local);
        char day[16];
        std::strftime(day, sizeof day, "%Y-%m-%d", &local);
        fs::create_directories(root.path / "Trabalho" / day);
      }
    }
    // Undone however the case ends: a mount left behind would outlive the run.
    struct Writable {
      const fs::path& path;
      bool mounted = false;
      ~Writable() {
        if (mounted) ::umount2(path.c_str(), MNT_DETACH);
        std::error_code ec;
        fs::permissions(path, fs::perms::owner_all, ec);
      }
    } writable{root.path};
    // Read-only for root too: a read-only bind mount of the folder onto itself.
    if (::geteuid() == 0) {
      ASSERT_EQ(::mount(root.path.c_str(), root.path.c_str(), nullptr, MS_BIND | MS_REC, nullptr), 0)
          << std::strerror(errno);
      writable.mounted = true;
      ASSERT_EQ(::mount(nullptr, root.path.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr), 0)
          << std::strerror(errno);
    } else {
      fs::permissions(root.path, fs::perms::owner_read | fs::perms::owner_exec, fs::perm_options::replace);
    }
    for (auto action : {AttachmentAction::strip, AttachmentAction::trash_message}) {
      auto result = jobs::run_attachments(*stored.index.db, ids(), action, std::nullopt, root.path.string(),
                                          cancel, events);
      if (c.dated_folder_exists) {
        ASSERT_TRUE(result) << result.error().text();
        EXPECT_EQ(result->failed, 1u);
        ASSERT_EQ(result->errors.size(), 1u);
        const std::string& e = result->errors.front();
        EXPECT_TRUE(e.find("Read-only file system") != std::string::npos ||
                    e.find("Permission denied") != std::string::npos)
            << e;
      } else {
        ASSERT_FALSE(result);
      }
      EXPECT_EQ(only(), before);
      EXPECT_TRUE(on_server("Trash").empty());
    }
  }
  EXPECT_EQ(count("SELECT count(*) FROM messages"), 1);
}

// A signed message, its type written with a comment: its parts are saved, never cut, and the
// server keeps it as it was; beside an attached signed message, the outer message's own PDF goes
// and the attached signature still verifies on the server; attached in base64, the signed message
// is never cut either.
TEST_F(DovecotAttachments, SignedPartsAreSavedButNeverStripped) {
  sealed::Keys keys;
  const auto cases = keys.cases();
  const auto& signed_mail = cases.front();
  ASSERT_EQ(signed_mail.what, "a comment after the type");
  deliver(signed_mail.raw);
  scan();
  const std::string before = only();
  auto refused = run(AttachmentAction::strip, ids());
  ASSERT_TRUE(refused) << refused.error().text();
  EXPECT_EQ(refused->failed, 1u);
  ASSERT_EQ(refused->errors.size(), 1u);
  EXPECT_NE(refused->errors.front().find(hostile::kSigned), std::string::npos) << refused->errors.front();
  EXPECT_EQ(only(), before);
  EXPECT_TRUE(on_server("Trash").empty());
  auto saved = run(AttachmentAction::save, ids(), dest.path.string());
  ASSERT_TRUE(saved) << saved.error().text();
  EXPECT_EQ(saved->ok, 1u);
  ASSERT_EQ(saved->saved_files.size(), 2u);
  EXPECT_EQ(attach_test::read_file(saved->saved_files[0]), "%PDF-1.4\n");
  EXPECT_EQ(only(), before);

  const auto& forwarded = cases.back();
  ASSERT_EQ(forwarded.what, "a signed message inside an attached message");
  deliver(forwarded.raw);
  scan();
  auto kept = run(AttachmentAction::strip, ids("mensagem-encaminhada-2.eml"));
  ASSERT_TRUE(kept) << kept.error().text();
  EXPECT_EQ(kept->failed, 1u);
  auto stripped = run(AttachmentAction::strip, ids("outer.pdf"));
  ASSERT_TRUE(stripped) << stripped.error().text();
  EXPECT_EQ(stripped->ok, 1u) << (stripped->errors.empty() ? "" : stripped->errors.front());
  const auto now = on_server();
  ASSERT_EQ(now.size(), 2u);
  EXPECT_EQ(now.begin()->second, before);
  EXPECT_NE(now.rbegin()->second.find("X-Molvara-Removed: \"outer.pdf\""), std::string::npos);
  EXPECT_TRUE(keys.verifies(now.rbegin()->second));

  // The same signed message attached in base64 is kept whole too.
  const auto encoded = std::find_if(cases.begin(), cases.end(), [](const auto& c) {
    return c.what == "a signed message attached in base64";
  });
  ASSERT_NE(encoded, cases.end());
  deliver(encoded->raw);
  scan();
  const auto three = on_server();
  auto both = run(AttachmentAction::strip, ids("mensagem-encaminhada-2.eml"));
  ASSERT_TRUE(both) << both.error().text();
  EXPECT_EQ(both->failed, 2u);
  for (const auto& e : both->errors) EXPECT_NE(e.find(hostile::kSigned), std::string::npos) << e;
  EXPECT_EQ(on_server(), three);
  EXPECT_TRUE(on_server("Trash").empty());
}

// The forms the parser shows as no signed part while a reader may (a stray byte before the type, a
// header line it passes over, a signed part that runs into its parent's boundary, a signed message
// rewritten to multipart/mixed): every file is saved; each strip the guard refuses leaves the server
// copy byte for byte, and the outer message's own PDF, where it may go, goes with the signature
// still verifying by its own boundary. (The server stores no NUL: that form is not delivered.)
TEST_F(DovecotAttachments, FormsReadAsSealedKeepTheirSignatureOnTheServer) {
  sealed::Keys keys;
  for (const auto& c : keys.cases()) {
    if (c.signed_by.empty() || c.raw.find('\0') != std::string::npos) continue;
    SCOPED_TRACE(c.what);
    deliver(c.raw);
    scan();
    const auto before = on_server();
    const std::uint32_t uid = before.rbegin()->first;
    EXPECT_TRUE(keys.checks_out(c, before.rbegin()->second));
    auto rows = db::query<std::pair<std::string, std::int64_t>>(
        *stored.index.conn(),
        "SELECT filename, id FROM attachments WHERE account_id=?1 AND uid=?2 ORDER BY part",
        [](db::RowReader& r) {
          return std::pair{r.text(0), r.i64(1)};
        },
        stored.account.id, static_cast<std::int64_t>(uid));
    ASSERT_TRUE(rows && !rows->empty());
    std::vector<std::int64_t> all;
    std::optional<std::int64_t> free;
    for (const auto& [name, id] : *rows) {
      all.push_back(id);
      const auto leaf =
          std::find_if(c.leaves.begin(), c.leaves.end(), [&](const auto& l) { return l.name == name; });
      ASSERT_NE(leaf, c.leaves.end()) << name;
      if (!leaf->strip_error) {
        free = id;
        continue;
      }
      auto refused = run(AttachmentAction::strip, {id}, dest.path.string());
      ASSERT_TRUE(refused) << refused.error().text();
      EXPECT_EQ(refused->failed, 1u) << name;
      EXPECT_EQ(on_server(), before) << name;
    }
    auto saved = run(AttachmentAction::save, all, dest.path.string());
    ASSERT_TRUE(saved) << saved.error().text();
    EXPECT_EQ(saved->ok, 1u);
    EXPECT_EQ(saved->saved_files.size(), all.size());
    if (!free) continue;
    auto stripped = run(AttachmentAction::strip, {*free}, dest.path.string());
    ASSERT_TRUE(stripped) << stripped.error().text();
    EXPECT_EQ(stripped->ok, 1u) << (stripped->errors.empty() ? "" : stripped->errors.front());
    const auto after = on_server();
    ASSERT_FALSE(after.empty());
    EXPECT_NE(after.rbegin()->second.find(mime_ops::kRemovedHeader), std::string::npos);
    EXPECT_TRUE(keys.checks_out(c, after.rbegin()->second));
  }
}

TEST_F(DovecotAttachments, APartThatCannotBeDecodedFailsTheMessageBeforeAnyChange) {
  // Base64 with a byte outside its alphabet: the saved copy would be garbled.
  std::string damaged =
      mixed(head("Danificada", "d@x"), {file_part("d.pdf", "application/pdf", payload(900, 7))});
  damaged.insert(damaged.find("\r\n\r\n", damaged.find("d.pdf")) + 4, "*");
  deliver(damaged);
  scan();
  const std::string before = only();
  for (auto action : {AttachmentAction::strip, AttachmentAction::trash_message, AttachmentAction::save}) {
    auto result = run(action, ids(), dest.path.string());
    ASSERT_TRUE(result) << result.error().text();
    EXPECT_EQ(result->failed, 1u) << jobs::action_text(action);
    EXPECT_NE(result->errors.front().find("base64 está danificado"), std::string::npos)
        << result->errors.front();
    EXPECT_EQ(only(), before);
  }
  EXPECT_TRUE(on_server("Trash").empty());
  EXPECT_EQ(count("SELECT count(*) FROM messages"), 1);
}

}  // namespace
