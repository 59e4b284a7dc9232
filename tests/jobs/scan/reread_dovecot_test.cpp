// After each job that changed a mailbox, with no scan in between, the index holds what a real
// Dovecot holds: a strip, then an archive by date (both ways it changes the server), then a purge.
#include <gtest/gtest.h>

#include <atomic>

#include "db/accounts.hpp"
#include "db/dashboard.hpp"
#include "db/statement.hpp"
#include "fixtures/dovecot_suite.hpp"
#include "jobs/archive/archive_plan.hpp"
#include "jobs/archive/archive_run.hpp"
#include "jobs/attachments/attachment_run.hpp"
#include "jobs/attachments/attachment_support.hpp"
#include "jobs/purge/purge_trash.hpp"
#include "jobs/scan/scan_command.hpp"
#include "jobs/scan_support.hpp"

namespace {

using jobs::ArchiveMode;

constexpr const char* kPassword = "reread-pw";
// Unix seconds for the start of 2025 in UTC, the cutoff for the archive: the 2019 and 2021
// messages fall before it, the 2026 one after.
constexpr std::int64_t kBefore2025 = 1735689600;

// The block ends without the blank line that closes the headers. A plain message must add it
// before its body, as the old and recent ones below do.
std::string dated(const std::string& subject, const std::string& id, const std::string& date) {
  return "From: Ana <ana@example.org>\r\nTo: rui@example.org\r\nSubject: " + subject + "\r\nDate: " + date +
         "\r\nMessage-ID: <" + id + ">\r\nMIME-Version: 1.0\r\n";
}

class RereadDovecot : public fixtures::DovecotSuite {
 protected:
  // The caller owns the session and ends it with std::move(c).logout(), which uses it up.
  imap_src::ImapConn session(const std::string& user) {
    auto c =
        imap_src::connect_with(server->host(), server->port(), user, imap_src::ImapAuth::Password{kPassword});
    EXPECT_TRUE(c) << c.error().text();
    return std::move(*c);
  }

  // The index holds exactly what the server holds, each folder's stored count is the server's, the
  // dashboard counts as many messages as the server (no "Leitura incompleta") and the stored quota
  // is the one the server reports now.
  void expect_in_line(const std::string& user, scan_test::StoredAccount& stored) {
    // The server is read on a session of its own and signed out before the index is opened, so the
    // comparison rests on nothing the job kept in memory.
    auto c = session(user);
    const auto on_server = scan_test::server_image(c);
    const auto quota = c.quota();
    std::move(c).logout();
    ASSERT_TRUE(quota);
    auto index = stored.index.conn();
    EXPECT_EQ(scan_test::index_image(*index, stored.account.id), on_server);
    std::int64_t total = 0;
    for (const auto& [name, folder] : on_server) {
      auto count = db::query<std::int64_t>(
          *index, "SELECT server_count FROM folders WHERE account_id=?1 AND name=?2",
          [](db::RowReader& r) { return r.i64(0); }, stored.account.id, name);
      ASSERT_TRUE(count);
      // Comparing with a one-element vector checks two things at once: the folder has one row in
      // the index, and that row has the right count.
      EXPECT_EQ(*count, std::vector<std::int64_t>{static_cast<std::int64_t>(folder.messages.size())}) << name;
      total += static_cast<std::int64_t>(folder.messages.size());
    }
    auto figures = db::dashboard(*index, stored.account.id);
    ASSERT_TRUE(figures) << figures.error().text();
    EXPECT_EQ(figures->server_messages, total);
    EXPECT_EQ(figures->messages, total);
    auto account = db::get_account(*index, stored.account.id);
    ASSERT_TRUE(account);
    EXPECT_EQ(account->quota_used, static_cast<std::int64_t>(quota->used));
    EXPECT_EQ(account->quota_limit, static_cast<std::int64_t>(quota->limit));
  }

  static std::int64_t last_message_rowid(scan_test::StoredAccount& stored) {
    auto index = stored.index.conn();
    auto rows = db::query<std::int64_t>(*index, "SELECT MAX(rowid) FROM messages",
                                        [](db::RowReader& r) { return r.i64(0); });
    EXPECT_TRUE(rows && rows->size() == 1);
    return rows && !rows->empty() ? rows->front() : 0;
  }

  std::atomic<bool> cancel{false};
  scan_test::Events events;
};

TEST_F(RereadDovecot, AfterAStripAnArchiveAndAPurgeTheIndexIsWhatTheServerHolds) {
  const std::string pdf = attach_test::payload(60000, 3);
  const std::string fotos =
      attach_test::mixed(dated("Fotos de 2019", "f@x", "Tue, 5 Mar 2019 14:03:22 +0000"),
                         {attach_test::file_part("praia.pdf", "application/pdf", pdf)});
  const std::string old = dated("Antiga", "a@x", "Sat, 1 May 2021 10:00:00 +0000") + "\r\nolá\r\n";
  const std::string recent = dated("Recente", "r@x", "Mon, 1 Jun 2026 10:00:00 +0000") + "\r\nolá\r\n";
  const struct {
    const char* name;
    ArchiveMode mode;
  } cases[] = {{"export_and_trash", ArchiveMode::ExportAndTrash},
               {"server_folder", ArchiveMode::ServerFolder}};
  // Each mode starts from a new mailbox and a new index, so what the first case archived or purged
  // cannot count in the second.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string user = new_user("reread", kPassword);
    scan_test::StoredAccount stored(server->host(), server->port(), user, kPassword, "Conta");
    attach_test::TempDir backup, dest;
    // All three are delivered with 1700000000, which is below the cutoff. Only the Date headers
    // tell the recent message apart, so a plan of two messages shows that the choice goes by them.
    server->deliver(user, "Fotos", fotos, {"\\Seen"}, 1700000000);
    server->deliver(user, "INBOX", old, {"\\Seen"}, 1700000000);
    server->deliver(user, "INBOX", recent, {"\\Seen"}, 1700000000);
    // The only scan of the case. From here on the index changes through the jobs alone, so every
    // later match with the server is their doing.
    auto scanned = jobs::scan_command(*stored.index.db, stored.account.id, cancel, events);
    ASSERT_TRUE(scanned && scanned->errors.empty());

    const auto ids = attach_test::attachment_ids(*stored.index.conn(), stored.account.id);
    auto stripped = jobs::run_attachments(*stored.index.db, ids, jobs::AttachmentAction::strip,
                                          dest.path.string(), backup.path.string(), cancel, events);
    ASSERT_TRUE(stripped) << stripped.error().text();
    ASSERT_EQ(stripped->ok, 1u);
    // The streamed text is evaluated only when the expectation fails, so front() is not called on
    // an empty list.
    EXPECT_TRUE(stripped->errors.empty()) << stripped->errors.front();
    expect_in_line(user, stored);

    // The stripped message, under its new UID, is planned and archived with the other old one.
    {
      // The connection is given back at the end of this block, before run_archive works on the
      // same index.
      auto index = stored.index.conn();
      auto plan = jobs::plan_archive(*index, stored.account.id, kBefore2025, {}, c.mode, dest.path.string());
      ASSERT_TRUE(plan) << plan.error().text();
      // One message from Fotos, dated 2019, and one from INBOX, dated 2021.
      EXPECT_EQ(plan->messages, 2u);
      EXPECT_EQ(plan->by_folder.size(), 2u);
    }
    // The high-water mark before the move. SQLite normally gives a new row the largest rowid plus
    // one, so a Trash message fetched afresh would land above this mark.
    const std::int64_t rows_before = last_message_rowid(stored);
    auto archived = jobs::run_archive(
        *stored.index.db, {stored.account.id, kBefore2025, {}, c.mode, dest.path.string()}, cancel, events);
    ASSERT_TRUE(archived) << archived.error().text();
    EXPECT_EQ(archived->ok, 2u);
    EXPECT_TRUE(archived->errors.empty()) << archived->errors.front();
    {
      auto conn = session(user);
      const auto after = scan_test::server_image(conn, {"Fotos", "INBOX"});
      std::move(conn).logout();
      // at() throws for a name that is absent, so both folders must still be in the image even
      // when emptied.
      EXPECT_TRUE(after.at("Fotos").messages.empty());
      EXPECT_EQ(after.at("INBOX").messages.size(), 1u);
    }
    expect_in_line(user, stored);
    // Only export_and_trash puts the messages in the Trash, so the row check and the purge make
    // sense for that mode alone.
    if (c.mode != ArchiveMode::ExportAndTrash) continue;
    // The moved rows followed their messages to the Trash (a row keeps its rowid when it is
    // carried): the closing read of the Trash fetched none of them again.
    {
      auto index = stored.index.conn();
      auto trash_rows = db::query<std::int64_t>(
          *index, "SELECT rowid FROM messages WHERE account_id=?1 AND folder='Trash'",
          [](db::RowReader& r) { return r.i64(0); }, stored.account.id);
      ASSERT_TRUE(trash_rows);
      EXPECT_EQ(trash_rows->size(), 2u);
      for (std::int64_t rowid : *trash_rows) EXPECT_LE(rowid, rows_before);
    }

    auto purged = jobs::purge_trash(*stored.index.db, stored.account.id, cancel, events);
    ASSERT_TRUE(purged) << purged.error().text();
    // The two archived messages are all the Trash holds, since the mailbox was new.
    EXPECT_EQ(purged->ok, 2u);
    EXPECT_TRUE(purged->errors.empty()) << purged->errors.front();
    expect_in_line(user, stored);
  }
}

}  // namespace
