/*
 * Builds the test messages, gives each test a scratch folder, and reads server folders and local
 * files back as maps of exact bytes. A test takes a folder snapshot before and after a run, and
 * the final check compares the two, then looks for every departed message among the files on disk.
 * Reading trouble is reported as a test failure without stopping the helper, so a map may come
 * back empty or partial.
 */
#include "archive_support.hpp"

#include <fstream>
#include <sstream>

#include "db/statement.hpp"
#include "fixtures/raw_session.hpp"
#include "imap_src/fetch_merge.hpp"

namespace archive_test {

namespace fs = std::filesystem;

// Lines end in CRLF, as IMAP hands messages out, so a test can compare this string directly with
// what it fetches.
std::string mail(const std::string& id, const std::string& subject, const std::string& date,
                 std::size_t pad) {
  std::string m = "From: Ana <ana@example.org>\r\nTo: bruno@example.org\r\nSubject: " + subject +
                  "\r\nDate: " + date + "\r\n";
  if (!id.empty()) m += "Message-ID: <" + id + ">\r\n";
  return m + "MIME-Version: 1.0\r\nContent-Type: text/plain\r\n\r\n" + subject + "\r\n" +
         std::string(pad, 'x') + "\r\n";
}

// mkdtemp writes the chosen name over the X characters, so the template must be a writable array.
TempDir::TempDir() {
  char tmpl[] = "/tmp/molvara-archive-XXXXXX";
  path_ = mkdtemp(tmpl);
}

TempDir::~TempDir() {
  std::error_code ec;
  // A test may leave folders locked. Each entry gets its owner permissions back before the
  // iterator steps into it; otherwise its contents could be neither listed nor removed.
  for (auto it = fs::recursive_directory_iterator(path_, ec); it != fs::recursive_directory_iterator(); ++it)
    fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
  fs::remove_all(path_, ec);
}

FolderContents folder_contents(imap_src::ImapConn& conn, const std::string& folder) {
  FolderContents out;
  EXPECT_TRUE(conn.examine(folder)) << folder;
  auto uids = fixtures::raw_session(conn).uid_search("ALL");
  EXPECT_TRUE(uids);
  // An empty folder ends here, since a UID FETCH needs at least one UID.
  if (!uids || uids->empty()) return out;
  auto reply = fixtures::raw_session(conn).uid_fetch(imap_src::uid_set(*uids), "(UID BODY.PEEK[])");
  EXPECT_TRUE(reply);
  if (!reply) return out;
  for (const auto& m : imap_src::merge_fetch(std::move(reply->fetch), *uids))
    if (const auto* s = m.section(""); s && s->data && m.uid) out[*m.uid] = std::string(*s->data);
  return out;
}

// A file that cannot be opened reads as an empty string.
std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void write_file(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

std::map<std::string, std::string> files_under(const fs::path& root) {
  std::map<std::string, std::string> out;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(root, ec); it != fs::recursive_directory_iterator(); ++it)
    if (it->is_regular_file()) out[it->path().string()] = read_file(it->path());
  return out;
}

std::size_t expect_deleted_are_copied(const FolderContents& before, const FolderContents& after,
                                      const fs::path& root) {
  const auto files = files_under(root);
  // Held still: at its UID, or (a server that renumbered) at another UID that holds its bytes.
  std::map<std::string, std::size_t> elsewhere;
  // Counts, by content, the messages that are new at their UID or differ from what was there.
  for (const auto& [uid, raw] : after)
    if (auto b = before.find(uid); b == before.end() || b->second != raw) ++elsewhere[raw];
  std::size_t left = 0;
  for (const auto& [uid, raw] : before) {
    if (auto a = after.find(uid); a != after.end() && a->second == raw) continue;
    // Each relocated copy accounts for one earlier message only. With A at UIDs 1 and 2 before and
    // only at 7 after, UID 1 uses up the copy and UID 2 counts as gone.
    if (auto e = elsewhere.find(raw); e != elsewhere.end() && e->second > 0) {
      --e->second;
      continue;
    }
    ++left;
    bool copied = false;
    for (const auto& [path, bytes] : files) copied = copied || bytes == raw;
    EXPECT_TRUE(copied) << "UID " << uid << " left the server without a local copy of its bytes";
  }
  return left;
}

// Digest and Trash UID are reduced to 0 or 1: their values vary, and a NULL joined with || would
// turn the whole row into NULL.
std::vector<std::string> trash_rows(db::Connection& conn, const std::string& account_id) {
  auto st =
      db::Statement::prepare(conn,
                             "SELECT state||'|'||message_id||'|'||size||'|'||(sha256 IS NOT NULL)||'|'||"
                             "(trash_uid IS NOT NULL) FROM trashed WHERE account_id=?1 ORDER BY id");
  EXPECT_TRUE(st);
  EXPECT_TRUE(st->bind(1, account_id));
  std::vector<std::string> rows;
  while (st->step().value_or(false))
    rows.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(st->raw(), 0)));
  return rows;
}

}  // namespace archive_test
