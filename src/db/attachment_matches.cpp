#include "db/attachment_matches.hpp"

#include <algorithm>

#include "db/statement.hpp"

namespace db {

// An attachment matches when its own columns pass the filter (SQLite checks those), its account
// and its message exist, and its message passes the rest: the search text (also tried on the file
// name) and the date. Its message is found by a merge, not a search per attachment: the part's
// attachments come mostly folder by folder in rowid order; each stretch of one folder is sorted by
// UID, and each run of close UIDs reads the folder's messages in one range of the primary key. A
// search per attachment cost more than all the rest of a page. Only one stretch is held at a time.

namespace {

constexpr const char* kAttachments =
    "SELECT a.id, a.size, a.account_id, a.folder, a.uid, a.filename, {} FROM attachments a NOT INDEXED\n"
    "          WHERE (?1 IS NULL OR a.account_id=?1) AND (?2 IS NULL OR a.folder=?2)\n"
    "          AND (?3 IS NULL OR a.size>=?3) AND (?4 OR a.inline=0) AND a.rowid BETWEEN ?5 AND ?6";
// {} stands for the columns read: uid, subject, from_addr, from_name, date and the sort column,
// each NULL where nothing needs it, so that a plain page reads the primary key's index alone.
constexpr const char* kMessages =
    "SELECT {} FROM messages WHERE account_id=?1 AND folder=?2 AND uid BETWEEN ?3 AND ?4 ORDER BY uid";
// For a key that is not (text, text, integer), as SQLite would compare it.
constexpr const char* kMessage = "SELECT {} FROM messages WHERE account_id=?1 AND folder=?2 AND uid=?3";

// UIDs further apart start a new range, so a folder's few attachments far apart do not read
// every message between them.
constexpr std::int64_t kGap = 256;

std::string with_column(const char* sql, std::string_view column) {
  std::string s = sql;
  s.replace(s.find("{}"), 2, column.empty() ? std::string("NULL") : std::string(column));
  return s;
}

struct Candidate {
  std::int64_t uid = 0;
  std::int64_t id = 0;
  std::int64_t size = 0;
  std::optional<std::string> filename;  // only with a search text
  SortValue value;                      // an attachment column or the label
};

struct Group {
  std::string account, folder;
  std::vector<Candidate> rows;
};

std::optional<std::string> opt_text(sqlite3_stmt* s, int col) {
  if (sqlite3_column_type(s, col) == SQLITE_NULL) return std::nullopt;
  const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(s, col));
  return std::string(p ? p : "", static_cast<std::size_t>(sqlite3_column_bytes(s, col)));
}

std::string_view text_of(sqlite3_stmt* s, int col) {
  const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(s, col));
  return {p ? p : "", static_cast<std::size_t>(sqlite3_column_bytes(s, col))};
}

bool like(const std::string& pattern, const std::optional<std::string>& text) {
  return text && sqlite3_strlike(pattern.c_str(), text->c_str(), 0) == 0;
}

class Matcher {
 public:
  Matcher(const PartQuery& pq, PartResult& out) : pq_(pq), out_(out) {}

  // The current row of a messages statement (uid, subject, from_addr, from_name, date, sort
  // column) for the attachment `c`.
  util::Result<void> offer(sqlite3_stmt* m, Candidate& c) {
    if (pq_.pattern) {
      const auto& p = *pq_.pattern;
      if (!like(p, c.filename) && !like(p, opt_text(m, 1)) && !like(p, opt_text(m, 2)) &&
          !like(p, opt_text(m, 3)))
        return {};
    }
    // m.date < before: NULL never is (a comparison with NULL is not true), text and blobs sort
    // after every number.
    if (pq_.q.before) {
      const SortValue date = sort_value(m, 4);
      if (date.rank == 0 || compare(date, integer_value(*pq_.q.before), false) >= 0) return {};
    }
    if (!add_checked(out_.total.count, 1) || !add_checked(out_.total.size, c.size))
      return util::fail(overflow_error());
    Ranked row{pq_.from == SortFrom::message ? sort_value(m, 5) : std::move(c.value), c.id};
    auto& best = out_.best;
    if (static_cast<std::int64_t>(best.size()) < pq_.keep) {
      best.push_back(std::move(row));
      std::push_heap(best.begin(), best.end(), pq_.order);
    } else if (pq_.order(row, best.front())) {
      std::pop_heap(best.begin(), best.end(), pq_.order);
      best.back() = std::move(row);
      std::push_heap(best.begin(), best.end(), pq_.order);
    }
    return {};
  }

 private:
  const PartQuery& pq_;
  PartResult& out_;
};

// Merges one folder's candidates, sorted by UID, with its messages, run by run.
util::Result<void> merge_group(Statement& messages, Group& g, Matcher& matcher) {
  auto& rows = g.rows;
  auto by_uid = [](const Candidate& x, const Candidate& y) { return x.uid < y.uid; };
  if (!std::is_sorted(rows.begin(), rows.end(), by_uid)) std::stable_sort(rows.begin(), rows.end(), by_uid);
  for (std::size_t begin = 0; begin < rows.size();) {
    std::size_t end = begin + 1;
    while (end < rows.size() && static_cast<__int128>(rows[end].uid) - rows[end - 1].uid <= kGap) ++end;
    messages.reset();
    if (auto b = messages.bind_all(g.account, g.folder, rows[begin].uid, rows[end - 1].uid); !b) return b;
    std::size_t i = begin;
    for (;;) {
      auto more = messages.step();
      if (!more) return util::fail(more.error());
      if (!*more) break;
      // A UID stored as a fraction lies in the range but equals no attachment's integer UID.
      if (sqlite3_column_type(messages.raw(), 0) != SQLITE_INTEGER) continue;
      const std::int64_t uid = sqlite3_column_int64(messages.raw(), 0);
      while (i < end && rows[i].uid < uid) ++i;
      for (; i < end && rows[i].uid == uid; ++i)
        if (auto r = matcher.offer(messages.raw(), rows[i]); !r) return r;
    }
    begin = end;
  }
  return {};
}

// An attachment whose key is not (text, text, integer): its message is looked up on its own, the
// values bound as they are stored.
util::Result<void> look_up(Statement& message, sqlite3_stmt* att, Candidate c, Matcher& matcher) {
  message.reset();
  for (int k = 0; k < 3; ++k)
    if (sqlite3_bind_value(message.raw(), k + 1, sqlite3_column_value(att, k + 2)) != SQLITE_OK)
      return util::fail(sqlite_error(sqlite3_db_handle(message.raw())));
  auto row = message.step();
  if (!row) return util::fail(row.error());
  if (!*row) return {};
  return matcher.offer(message.raw(), c);
}

}  // namespace

util::Result<void> read_part(Connection& conn, const PartQuery& pq, const RowidRange& range,
                             PartResult& out) {
  // The messages statements name their columns without the alias the sort table gives them.
  const std::string_view sort_column =
      pq.from == SortFrom::message ? pq.column.substr(pq.column.find('.') + 1) : std::string_view("NULL");
  const std::string columns = std::string("uid, ") +
                              (pq.pattern ? "subject, from_addr, from_name, " : "NULL, NULL, NULL, ") +
                              (pq.q.before ? "date, " : "NULL, ") + std::string(sort_column);
  auto atts =
      Statement::prepare(conn, with_column(kAttachments, pq.from == SortFrom::attachment ? pq.column : ""));
  if (!atts) return util::fail(atts.error());
  auto messages = Statement::prepare(conn, with_column(kMessages, columns));
  if (!messages) return util::fail(messages.error());
  auto message = Statement::prepare(conn, with_column(kMessage, columns));
  if (!message) return util::fail(message.error());
  if (auto b = atts->bind_all(pq.q.account, pq.q.folder, pq.q.min_size, pq.q.include_inline, range.first,
                              range.last);
      !b)
    return b;

  Matcher matcher(pq, out);
  Group group;
  for (;;) {
    auto more = atts->step();
    if (!more) return util::fail(more.error());
    if (!*more) break;
    sqlite3_stmt* s = atts->raw();
    RowReader r(*atts);
    Candidate c;
    c.id = r.i64(0);
    c.size = r.i64(1);
    if (r.error()) return util::fail(*r.error());
    if (sqlite3_column_type(s, 2) != SQLITE_TEXT) continue;  // no account row can match it
    const auto label = pq.labels.find(text_of(s, 2));
    if (label == pq.labels.end()) continue;
    if (pq.pattern) c.filename = opt_text(s, 5);
    c.value = pq.from == SortFrom::label ? text_value(label->second) : sort_value(s, 6);
    if (sqlite3_column_type(s, 3) != SQLITE_TEXT || sqlite3_column_type(s, 4) != SQLITE_INTEGER) {
      if (auto l = look_up(*message, s, std::move(c), matcher); !l) return l;
      continue;
    }
    c.uid = sqlite3_column_int64(s, 4);
    const auto account = text_of(s, 2), folder = text_of(s, 3);
    if (group.account != account || group.folder != folder) {
      if (auto m = merge_group(*messages, group, matcher); !m) return m;
      group.account.assign(account);
      group.folder.assign(folder);
      group.rows.clear();
    }
    group.rows.push_back(std::move(c));
  }
  return merge_group(*messages, group, matcher);
}

}  // namespace db
