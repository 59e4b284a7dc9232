// One attachment run that strips COUNT messages on a scripted server in this process, for the test
// that records its system calls: strip_trace BACKUP_FOLDER COUNT (the run's backup folder; the
// index goes beside it). Each message holds 6 KB of text and a small attachment. Exits 0 when all were
// stripped.
#include <cstdlib>
#include <iostream>
#include <vector>

#include "db/accounts.hpp"
#include "db/folders.hpp"
#include "db/locked.hpp"
#include "db/message_batch.hpp"
#include "db/schema.hpp"
#include "fixtures/fake_imap.hpp"
#include "fixtures/test_ca.hpp"
#include "jobs/attachments/attachment_run.hpp"
#include "keyring/secrets.hpp"

namespace {
struct NoEvents : jobs::EventSink {
  void emit(std::string_view, const util::Json&) override {}
  void notify(const std::string&, const std::string&) override {}
};
}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  const std::string backup = argv[1];
  const int count = std::atoi(argv[2]);
  fixtures::TestCa ca;
  ca.trust();
  fixtures::FakeImap fake(ca);
  // The text stays: the new version that goes out is large, the commands around it are short.
  const std::string raw =
      "Subject: s\r\nMessage-ID: <t@x>\r\nContent-Type: multipart/mixed; boundary=b\r\n\r\n"
      "--b\r\nContent-Type: text/plain\r\n\r\n" +
      std::string(6000, 'x') +
      "\r\n--b\r\nContent-Type: application/pdf; name=\"a.pdf\"\r\n"
      "Content-Disposition: attachment; filename=\"a.pdf\"\r\n"
      "Content-Transfer-Encoding: base64\r\n\r\nQUJD\r\n--b--\r\n";
  std::vector<db::MessageRow> rows;
  {
    std::lock_guard lock(fake.mutex());
    fake.folder("INBOX");
    for (int i = 0; i < count; ++i) {
      db::MessageRow row;
      row.uid = fake.add("INBOX", {.raw = raw});
      row.subject = "s";
      row.size = static_cast<std::uint32_t>(raw.size());
      row.attachments.push_back({"2", "a.pdf", "application/pdf", 3, false});
      rows.push_back(row);
    }
  }

  auto conn = db::Connection::open(backup + ".sqlite");
  if (!conn || !db::apply_schema(*conn)) return 3;
  db::Account account;
  account.id = "trace-account";
  account.label = "Conta";
  account.kind = "imap";
  account.host = "localhost";
  account.port = fake.port();
  account.username = "user";
  if (!db::insert_account(*conn, account) || !keyring::save_secret(account.id, "pw") ||
      !db::upsert_folder(*conn, account.id, "INBOX", 7, std::nullopt) ||
      !db::write_messages(*conn, account.id, "INBOX", rows))
    return 4;
  db::Locked index(std::move(*conn));
  NoEvents events;
  std::atomic<bool> cancel{false};
  std::vector<std::int64_t> ids;
  for (int i = 1; i <= count; ++i) ids.push_back(i);
  auto result =
      jobs::run_attachments(index, ids, jobs::AttachmentAction::strip, std::nullopt, backup, cancel, events);
  keyring::delete_secret(account.id);
  if (!result) return std::cerr << result.error().text() << "\n", 1;
  if (result->ok != static_cast<std::uint64_t>(count)) return std::cerr << result->errors.front() << "\n", 1;
  return 0;
}
