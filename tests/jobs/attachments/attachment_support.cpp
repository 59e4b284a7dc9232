/*
 * Builds raw test mail, writes message rows to the index and reads both back for comparison. For a
 * mail, payload gives the bytes, file_part wraps them as a base64 part, and mixed joins such parts
 * under the header lines from head. The index side is separate: index_message stores a ready row,
 * and attachment_ids and count query the same connection. Every builder takes the line ending as
 * an argument, which must be the same throughout one message.
 */
#include "attachment_support.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>

#include "db/folders.hpp"
#include "db/message_batch.hpp"
#include "db/statement.hpp"
#include "mime_ops/leaf_parts.hpp"
#include "util/base64.hpp"

namespace attach_test {

namespace fs = std::filesystem;

TempDir::TempDir() {
  // mkdtemp overwrites the X characters in place, so the template must be a writable array, not a
  // literal.
  char tmpl[] = "/tmp/molvara-attach-XXXXXX";
  path = mkdtemp(tmpl);
}
TempDir::~TempDir() {
  // The error_code overload reports failure without throwing; an exception leaving a destructor
  // would end the test program.
  std::error_code ec;
  fs::remove_all(path, ec);
}

// A xorshift generator: the same n and seed give the same bytes on each run. A zero state would
// stay zero, and the large start value keeps small seeds away from it.
std::string payload(std::size_t n, int seed) {
  std::string out(n, '\0');
  std::uint32_t x = 2463534242u + static_cast<std::uint32_t>(seed);
  for (auto& c : out) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    c = static_cast<char>(x);
  }
  return out;
}

std::string base64_lines(std::string_view bytes, const std::string& eol) {
  const std::string all = util::base64(bytes);
  std::string out;
  // 100 bytes become 136 characters, so one line of 76 and one of 60. The last line also gets its
  // ending; empty input gives no line.
  for (std::size_t i = 0; i < all.size(); i += 76) out += all.substr(i, 76) + eol;
  return out;
}

// Ends without the blank line that closes a header, because mixed still adds Content-Type.
std::string head(const std::string& subject, const std::string& message_id, const std::string& eol) {
  return "From: Ana <ana@example.org>" + eol + "To: rui@example.org" + eol + "Subject: " + subject + eol +
         "Date: Tue, 5 Mar 2024 14:03:22 +0100" + eol + "Message-ID: <" + message_id + ">" + eol +
         "MIME-Version: 1.0" + eol;
}

std::string file_part(const std::string& name, const std::string& type, std::string_view content,
                      const std::string& eol, const std::string& disposition) {
  return "Content-Type: " + type + "; name=\"" + name + "\"" + eol + "Content-Disposition: " + disposition +
         "; filename=\"" + name + "\"" + eol + "Content-Transfer-Encoding: base64" + eol + eol +
         base64_lines(content, eol);
}

std::string mixed(const std::string& top, const std::vector<std::string>& parts, const std::string& eol,
                  const std::string& boundary) {
  std::string out = top + "Content-Type: multipart/mixed; boundary=\"" + boundary + "\"" + eol + eol;
  out += "--" + boundary + eol + "Content-Type: text/plain; charset=utf-8" + eol + eol + "Olá, segue." + eol;
  // The delimiter is appended directly, so each part must already end with a line ending, as those
  // from file_part do.
  for (const auto& p : parts) out += "--" + boundary + eol + p;
  out += "--" + boundary + "--" + eol;
  return out;
}

void index_message(db::Connection& conn, const std::string& account_id, const std::string& folder,
                   std::uint32_t uidvalidity, const db::MessageRow& row) {
  // The folder gets the trash role only if its name contains "Trash" in this exact case; "Lixo"
  // gets none.
  ASSERT_TRUE(db::upsert_folder(
      conn, account_id, folder, uidvalidity,
      folder.find("Trash") != std::string::npos ? std::optional<std::string>("trash") : std::nullopt));
  ASSERT_TRUE(db::write_messages(conn, account_id, folder, {row}));
}

std::vector<std::int64_t> attachment_ids(db::Connection& conn, const std::string& account_id,
                                         const std::optional<std::string>& filename) {
  // A null filename switches the filter off. If the query fails, the test is marked failed and the
  // caller gets an empty list.
  auto ids = db::query<std::int64_t>(
      conn,
      "SELECT id FROM attachments WHERE account_id=?1 AND (?2 IS NULL OR filename=?2) ORDER BY folder, uid, "
      "part",
      [](db::RowReader& r) { return r.i64(0); }, account_id, filename);
  EXPECT_TRUE(ids) << ids.error().text();
  return ids ? *ids : std::vector<std::int64_t>{};
}

std::int64_t count(db::Connection& conn, const std::string& sql) {
  auto n = db::query<std::int64_t>(conn, sql, [](db::RowReader& r) { return r.i64(0); });
  EXPECT_TRUE(n && !n->empty()) << sql;
  // -1 cannot be mistaken for a real row count.
  return n && !n->empty() ? n->front() : -1;
}

std::map<std::string, std::string> leaf_bytes(std::string_view raw) {
  std::map<std::string, std::string> out;
  auto m = mime_ops::parse(raw);
  EXPECT_TRUE(m);
  if (!m) return out;
  for (const auto& l : mime_ops::leaf_parts(*m)) {
    const auto off = l.part.offsets();
    // Headers are included, so equal entries mean that a part survived byte for byte. The copy
    // stays valid after raw is gone.
    out[l.id] = std::string(raw.substr(off.header_start, off.end - off.header_start));
  }
  return out;
}

std::string read_file(const fs::path& p) {
  // Binary mode keeps line endings as stored. A file that cannot be opened reads as an empty
  // string.
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace attach_test
