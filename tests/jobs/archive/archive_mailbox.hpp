#pragma once
// An account of its own on a Dovecot, in a temporary index and scanned, with the archive run and
// the reads the archive and purge tests make.
#include <atomic>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "archive_support.hpp"
#include "fixtures/dovecot.hpp"
#include "jobs/archive/archive_run.hpp"
#include "jobs/purge/purge_trash.hpp"
#include "jobs/scan/scan_command.hpp"
#include "jobs/scan_support.hpp"

namespace archive_test {

inline constexpr const char* kPassword = "arq-pw";
inline constexpr std::int64_t kCutoff = 1672531200;  // 2023-01-01 00:00 UTC

// An account of its own on a server, scanned, with the run and the reads a test needs.
struct Mailbox {
  Mailbox(fixtures::Dovecot& s, std::string u) : server(s), user(std::move(u)) {}
  // The account reaches the server on `port` (a proxy in front of it); the test's own reads do not.
  Mailbox(fixtures::Dovecot& s, std::string u, std::uint16_t port)
      : server(s), user(std::move(u)), stored{server.host(), port, user, kPassword} {}
  fixtures::Dovecot& server;
  std::string user;
  scan_test::StoredAccount stored{server.host(), server.port(), user, kPassword};
  std::atomic<bool> cancel{false};
  scan_test::Events events;
  TempDir dest;

  void put(const std::string& folder, const std::string& raw) { server.deliver(user, folder, raw); }
  void scan() {
    auto s = jobs::scan_command(*stored.index.db, stored.account.id, cancel, events);
    ASSERT_TRUE(s) << s.error().text();
  }
  util::Result<jobs::RunResult> run(jobs::ArchiveMode mode, std::optional<std::string> destination,
                                    std::vector<std::string> folders = {}) {
    return jobs::run_archive(*stored.index.db,
                             {stored.account.id, kCutoff, std::move(folders), mode, destination}, cancel,
                             events);
  }
  util::Result<jobs::RunResult> run(jobs::ArchiveMode mode) { return run(mode, dest.path().string()); }
  imap_src::ImapConn session() {
    auto c =
        imap_src::connect_with(server.host(), server.port(), user, imap_src::ImapAuth::Password{kPassword});
    if (!c) throw std::runtime_error(c.error().text());
    return std::move(*c);
  }
  FolderContents contents(const std::string& folder) {
    auto c = session();
    auto out = folder_contents(c, folder);
    std::move(c).logout();
    return out;
  }
  std::int64_t indexed(const std::string& folder) {
    return stored.index.count("SELECT count(*) FROM messages WHERE folder='" + folder + "'");
  }
  std::string last_log() { return stored.index.log_rows().back(); }
  util::Result<jobs::RunResult> purge(std::optional<std::string> account = std::nullopt) {
    return jobs::purge_trash(*stored.index.db, account, cancel, events);
  }
};

}  // namespace archive_test
