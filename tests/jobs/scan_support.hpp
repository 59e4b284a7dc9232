#pragma once
// What the scan tests share: an account in a temporary index with its password in the keyring,
// the events a job sends, and the index's rows of an account compared with what the server reports.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "accounts/accounts_test_support.hpp"
#include "db/accounts.hpp"
#include "db/mail_rows.hpp"
#include "imap_src/imap_conn.hpp"
#include "jobs/event_sink.hpp"
#include "jobs/progress.hpp"

namespace scan_test {

// An account of the temporary index whose password the keyring holds until the test ends.
struct StoredAccount {
  accounts_test::TempIndex index;
  accounts_test::KeyringCleanup keyring;
  db::Account account;

  StoredAccount(const std::string& host, std::uint16_t port, const std::string& user,
                const std::string& password, const std::string& label = "Conta de teste");
};

// The "progress" events of a job, each as "stage done/total detail"; `on_event` sees each as it
// comes (on the thread that sends it).
class Events : public jobs::EventSink {
 public:
  void emit(std::string_view event, const util::Json& payload) override;
  void notify(const std::string&, const std::string&) override {}
  std::vector<std::string> lines();
  // Only the lines of one stage.
  std::vector<std::string> lines(const std::string& stage);

  std::function<void(const std::string& line)> on_event;

 private:
  std::mutex mutex_;
  std::vector<std::string> lines_;
};

// One folder of the index or of the server: its UIDVALIDITY and each message with its attachment
// rows, as text, by UID.
struct FolderImage {
  std::uint32_t uidvalidity = 0;
  std::map<std::uint32_t, std::string> messages;
  bool operator==(const FolderImage&) const = default;
};
using MailboxImage = std::map<std::string, FolderImage>;

std::string describe(const db::MessageRow& row);
// What the index holds for the account, folder by folder.
MailboxImage index_image(db::Connection& conn, const std::string& account_id);
// What the server reports for every selectable folder, read with one full fetch per folder.
MailboxImage server_image(imap_src::ImapConn& conn, const std::vector<std::string>& folders = {});

}  // namespace scan_test
