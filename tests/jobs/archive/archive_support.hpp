#pragma once
// What the archive and purge tests share: messages with a chosen Message-ID, subject and date, a
// temporary folder, what a server folder holds, and the check every purge test ends with: each
// message that left the server for good has a local file with exactly its bytes.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "db/connection.hpp"
#include "imap_src/imap_conn.hpp"

namespace archive_test {

// A plain message; `id` empty: no Message-ID header. `pad` bytes of body after the first line.
std::string mail(const std::string& id, const std::string& subject,
                 const std::string& date = "Tue, 5 Mar 2019 14:03:22 +0000", std::size_t pad = 40);

// A folder in /tmp, removed with everything in it.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// UID -> the message's bytes, read with one full fetch (EXAMINE: nothing changes).
using FolderContents = std::map<std::uint32_t, std::string>;
FolderContents folder_contents(imap_src::ImapConn& conn, const std::string& folder);

// Every regular file under `root`: path -> bytes.
std::map<std::string, std::string> files_under(const std::filesystem::path& root);
std::string read_file(const std::filesystem::path& path);
void write_file(const std::filesystem::path& path, const std::string& bytes);

// Each message of `before` that `after` no longer holds (at its UID or, renumbered, at another)
// has a file under `root` with exactly its bytes. Answers how many left.
std::size_t expect_deleted_are_copied(const FolderContents& before, const FolderContents& after,
                                      const std::filesystem::path& root);

// The trashed rows of an account as "state|message_id|size|has digest|has trash uid", by id.
std::vector<std::string> trash_rows(db::Connection& conn, const std::string& account_id);

}  // namespace archive_test
