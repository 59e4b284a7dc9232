/*
 * Stores a test account, records a job's progress as lines of text, and turns mailboxes into text
 * that can be compared. index_image builds its picture from the rows in the database, server_image
 * from a fresh fetch, and both end in the same formatting helpers, so equal maps mean that the
 * index agrees with the server. Failed steps are reported with EXPECT, which marks the test as
 * failed but does not stop the caller.
 */
#include "scan_support.hpp"

#include <fmt/format.h>

#include "db/statement.hpp"
#include "fixtures/raw_session.hpp"
#include "imap_src/summary_from_fetch.hpp"
#include "jobs/scan/fetch_resilient.hpp"
#include "jobs/scan/summary_rows.hpp"
#include "util/uuid.hpp"

namespace scan_test {

StoredAccount::StoredAccount(const std::string& host, std::uint16_t port, const std::string& user,
                             const std::string& password, const std::string& label) {
  // A random id gives each account its own keyring item, so tests that share a keyring do not
  // overwrite each other's passwords.
  account.id = util::new_uuid();
  account.label = label;
  account.kind = "imap";
  account.host = host;
  account.port = port;
  account.username = user;
  account.created_at = 1700000000;
  // EXPECT is used because gtest's ASSERT macros return from the function and cannot be used in a
  // constructor.
  EXPECT_TRUE(db::insert_account(*index.conn(), account));
  EXPECT_TRUE(keyring::save_secret(account.id, password));
  keyring.keys.push_back(account.id);
}

void Events::emit(std::string_view event, const util::Json& payload) {
  if (event != "progress") return;
  // An empty detail leaves the blank before it: stage "fim" with 0 of 0 becomes "fim 0/0 ", and
  // tests must expect that trailing space.
  std::string line = fmt::format(
      "{} {}/{} {}", payload.at("stage").get<std::string>(), payload.at("done").get<std::uint64_t>(),
      payload.at("total").get<std::uint64_t>(), payload.at("detail").get<std::string>());
  {
    // The lock ends before the callback is run, so `on_event` may call lines() without a deadlock.
    // The callback itself is read without the lock and has to be set before the job starts.
    std::lock_guard lock(mutex_);
    lines_.push_back(line);
  }
  if (on_event) on_event(line);
}

// Returns a copy, so the caller can go through it while a job is still sending.
std::vector<std::string> Events::lines() {
  std::lock_guard lock(mutex_);
  return lines_;
}

std::vector<std::string> Events::lines(const std::string& stage) {
  std::vector<std::string> out;
  // The blank after the stage makes the whole word match, not just its beginning. The lock is
  // taken inside lines(), and taking it here too would deadlock.
  for (auto& l : lines())
    if (l.rfind(stage + " ", 0) == 0) out.push_back(l);
  return out;
}

namespace {

// The quotes keep an empty text, "", apart from a missing one, null.
std::string opt(const std::optional<std::string>& v) { return v ? "\"" + *v + "\"" : "null"; }

std::string attachment_text(const db::AttachmentRow& a) {
  return fmt::format(" [{} {} {} {}{}]", a.part, a.filename, a.mime, a.size, a.is_inline ? " inline" : "");
}

// The totals are passed in because the two sides get them differently: the index from its stored
// att_count and att_size, the server side by adding up the attachments. A wrong stored total
// therefore shows as a difference. The UID is left out, being the map's key.
std::string message_text(const db::MessageRow& row, std::int64_t att_count, std::int64_t att_size) {
  return fmt::format("{} {} {} {} size={} seen={} att={}/{}", opt(row.subject), opt(row.from_name),
                     opt(row.from_addr), row.date ? std::to_string(*row.date) : "null", row.size, row.seen,
                     att_count, att_size);
}

}  // namespace

std::string describe(const db::MessageRow& row) {
  std::int64_t size = 0;
  for (const auto& a : row.attachments) size += a.size;
  std::string text = message_text(row, static_cast<std::int64_t>(row.attachments.size()), size);
  for (const auto& a : row.attachments) text += attachment_text(a);
  return text;
}

MailboxImage index_image(db::Connection& conn, const std::string& account_id) {
  MailboxImage out;
  auto folders = db::query<std::pair<std::string, std::uint32_t>>(
      conn, "SELECT name, uidvalidity FROM folders WHERE account_id=?1",
      [](db::RowReader& r) {
        return std::pair{r.text(0), r.u32(1)};
      },
      account_id);
  EXPECT_TRUE(folders);
  // Folders are entered before any message, so an empty one still appears. A message whose folder
  // has no row would make an entry with UIDVALIDITY 0 and so show up in the comparison.
  for (const auto& [name, uidvalidity] : *folders) out[name].uidvalidity = uidvalidity;
  struct Att {
    std::string folder;
    std::uint32_t uid;
    db::AttachmentRow row;
  };
  // Ordering by id within a message keeps its attachments in the order they were inserted, which
  // describe() must match, since their texts are joined.
  auto atts = db::query<Att>(
      conn,
      "SELECT folder, uid, part, filename, mime, size, inline FROM attachments WHERE account_id=?1 "
      "ORDER BY folder, uid, id",
      [](db::RowReader& r) {
        return Att{r.text(0), r.u32(1), {r.text(2), r.text(3), r.text(4), r.u32(5), r.flag(6)}};
      },
      account_id);
  EXPECT_TRUE(atts);
  std::map<std::pair<std::string, std::uint32_t>, std::string> att_text;
  for (const auto& a : *atts) att_text[{a.folder, a.uid}] += attachment_text(a.row);
  struct Msg {
    std::string folder;
    db::MessageRow row;
    std::int64_t att_count, att_size;
  };
  auto msgs = db::query<Msg>(
      conn,
      "SELECT folder, uid, subject, from_name, from_addr, date, size, seen, att_count, att_size FROM "
      "messages "
      "WHERE account_id=?1",
      [](db::RowReader& r) {
        Msg m;
        m.folder = r.text(0);
        m.row.uid = r.u32(1);
        m.row.subject = r.opt_text(2);
        m.row.from_name = r.opt_text(3);
        m.row.from_addr = r.opt_text(4);
        m.row.date = r.opt_i64(5);
        m.row.size = r.u32(6);
        m.row.seen = r.flag(7);
        m.att_count = r.i64(8);
        m.att_size = r.i64(9);
        return m;
      },
      account_id);
  EXPECT_TRUE(msgs);
  // A message without attachments finds no text in the map and gets an empty one.
  for (const auto& m : *msgs)
    out[m.folder].messages[m.row.uid] =
        message_text(m.row, m.att_count, m.att_size) + att_text[{m.folder, m.row.uid}];
  return out;
}

// An empty `only` means every folder the server lists.
MailboxImage server_image(imap_src::ImapConn& conn, const std::vector<std::string>& only) {
  MailboxImage out;
  std::vector<std::string> names = only;
  if (names.empty()) {
    auto listed = conn.folders();
    EXPECT_TRUE(listed);
    for (const auto& f : *listed) names.push_back(f.name);
  }
  for (const auto& name : names) {
    // EXAMINE opens the folder read-only, so taking the picture changes no flags. It has to come
    // first, because the search and the fetch act on the folder that is open.
    auto uidvalidity = conn.examine(name);
    EXPECT_TRUE(uidvalidity) << name;
    FolderImage& folder = out[name];
    folder.uidvalidity = *uidvalidity;
    auto uids = fixtures::raw_session(conn).uid_search("ALL");
    EXPECT_TRUE(uids);
    // The entry made above stays, with its UIDVALIDITY and no messages, as index_image does for an
    // empty folder.
    if (uids->empty()) continue;
    // One fetch covers the whole folder, so the scan's batches and reconnections play no part in
    // the expected picture.
    auto reply = fixtures::raw_session(conn).uid_fetch("1:*", imap_src::kSummaryItems);
    EXPECT_TRUE(reply);
    for (const auto& m : reply->fetch)
      if (auto row = imap_src::summary_from_fetch(m))
        folder.messages[row->uid] = describe(jobs::to_row(std::move(*row)));
  }
  return out;
}

}  // namespace scan_test
