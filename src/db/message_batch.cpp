#include "db/message_batch.hpp"

#include <algorithm>
#include <limits>
#include <map>
#include <set>
#include <span>
#include <tuple>
#include <utility>

#include "db/file_kind.hpp"
#include "db/insert_triggers.hpp"
#include "db/kept_totals.hpp"
#include "db/order_indexes.hpp"
#include "db/schema.hpp"
#include "db/statement.hpp"
#include "db/transaction.hpp"

namespace db {

namespace {

constexpr const char* kMessageHead =
    "INSERT OR REPLACE INTO messages "
    "(account_id,folder,uid,subject,from_name,from_addr,date,size,att_count,att_size,seen) VALUES ";
constexpr int kMessageColumns = 11;
constexpr const char* kAttachmentHead =
    "INSERT OR REPLACE INTO attachments (account_id,folder,uid,part,filename,mime,size,inline,"
    "msg_subject,msg_from_name,msg_from_addr,msg_date,listed) VALUES ";
constexpr int kAttachmentColumns = 13;
// Rows per statement, largest first: one statement of many rows costs less than as many single-row
// ones (each statement also reads and writes the table's AUTOINCREMENT counter), and a few shapes
// keep the prepared statements few. A batch of 100 messages and some 200 attachments takes a
// handful of statements.
constexpr std::size_t kRowsPerStatement[] = {100, 25, 5, 1};

// head followed by `rows` groups of `columns` numbered parameters.
std::string multi_row(const char* head, int columns, std::size_t rows) {
  std::string sql = head;
  int n = 0;
  for (std::size_t r = 0; r < rows; ++r) {
    sql += r ? ",(" : "(";
    for (int c = 0; c < columns; ++c) sql += (c ? ",?" : "?") + std::to_string(++n);
    sql += ")";
  }
  return sql;
}

// multi_row, made once per statement shape (every batch asks for the same few).
const std::string& multi_row_once(const char* head, int columns, std::size_t rows) {
  static thread_local std::map<std::pair<const char*, std::size_t>, std::string> made;
  auto [it, fresh] = made.try_emplace({head, rows});
  if (fresh) it->second = multi_row(head, columns, rows);
  return it->second;
}

struct AttachmentOf {
  const MessageRow* message;
  const AttachmentRow* row;
};

std::int64_t attachment_bytes(const MessageRow& m) {
  std::int64_t sum = 0;
  for (const auto& a : m.attachments) sum += a.size;
  return sum;
}

// One value bound to parameter `i`. A batch's rows outlive every statement that binds them (each is
// reset and unbound before write returns), so texts are bound where they lie, without a copy.
int bind_value(sqlite3_stmt* st, int i, std::int64_t v) { return sqlite3_bind_int64(st, i, v); }
int bind_value(sqlite3_stmt* st, int i, std::uint32_t v) { return sqlite3_bind_int64(st, i, v); }
int bind_value(sqlite3_stmt* st, int i, int v) { return sqlite3_bind_int64(st, i, v); }
int bind_value(sqlite3_stmt* st, int i, bool v) { return sqlite3_bind_int64(st, i, v ? 1 : 0); }
int bind_value(sqlite3_stmt* st, int i, const std::string& v) {
  return sqlite3_bind_text64(st, i, v.data(), v.size(), SQLITE_STATIC, SQLITE_UTF8);
}
int bind_value(sqlite3_stmt* st, int i, std::string&& v) = delete;  // would be gone before the step
template <class T>
int bind_value(sqlite3_stmt* st, int i, const std::optional<T>& v) {
  return v ? bind_value(st, i, *v) : sqlite3_bind_null(st, i);
}

// Binds one row's values from parameter `first` on.
template <class... Args>
util::Result<void> bind_from(Statement& st, int first, const Args&... args) {
  int rc = SQLITE_OK, i = first;
  ((rc = rc == SQLITE_OK ? bind_value(st.raw(), i++, args) : rc), ...);
  if (rc != SQLITE_OK) return util::fail(sqlite_error(sqlite3_db_handle(st.raw())));
  return {};
}

class Writer {
 public:
  Writer(Connection& conn, const std::string& account, const std::string& folder)
      : conn_(conn), account_(account), folder_(folder) {}

  util::Result<void> message(Statement& st, int at, const MessageRow& m) {
    return bind_from(st, at, account_, folder_, m.uid, m.subject, m.from_name, m.from_addr, m.date, m.size,
                     static_cast<std::int64_t>(m.attachments.size()), attachment_bytes(m), m.seen);
  }
  // An attachment is written right after its message: the message row exists and, the account
  // being referenced, so does the account row.
  util::Result<void> attachment(Statement& st, int at, const AttachmentOf& a) {
    const MessageRow& m = *a.message;
    return bind_from(st, at, account_, folder_, m.uid, a.row->part, a.row->filename, a.row->mime, a.row->size,
                     a.row->is_inline, m.subject, m.from_name, m.from_addr, m.date, 1);
  }

  // Writes `items` with statements of the largest of kRowsPerStatement that the rest fills.
  template <class T, class Bind>
  util::Result<void> rows(const char* head, int columns, std::span<const T> items, Bind bind) {
    for (std::size_t begin = 0; begin < items.size();) {
      const std::size_t left = items.size() - begin;
      const std::size_t n = *std::find_if(std::begin(kRowsPerStatement), std::end(kRowsPerStatement),
                                          [&](std::size_t size) { return size <= left; });
      auto st = Statement::kept(conn_, multi_row_once(head, columns, n));
      if (!st) return util::fail(st.error());
      for (std::size_t k = 0; k < n; ++k)
        if (auto b = (this->*bind)(*st, static_cast<int>(k) * columns + 1, items[begin + k]); !b) return b;
      if (auto r = st->run(); !r) return r;
      begin += n;
    }
    return {};
  }

  util::Result<void> batch(std::span<const MessageRow> messages) {
    std::vector<AttachmentOf> atts;
    for (const auto& m : messages)
      for (const auto& a : m.attachments) atts.push_back({&m, &a});
    if (auto r = rows(kMessageHead, kMessageColumns, messages, &Writer::message); !r) return r;
    return rows(kAttachmentHead, kAttachmentColumns, std::span<const AttachmentOf>(atts),
                &Writer::attachment);
  }

 private:
  Connection& conn_;
  const std::string& account_;
  const std::string& folder_;
};

// No row of the batch replaces another row of it.
bool distinct_keys(const std::vector<MessageRow>& rows) {
  std::set<std::pair<std::uint32_t, std::string_view>> parts;
  std::set<std::uint32_t> uids;
  for (const auto& m : rows) {
    if (!uids.insert(m.uid).second) return false;
    for (const auto& a : m.attachments)
      if (!parts.emplace(m.uid, a.part).second) return false;
  }
  return true;
}

// The first rowid a new row of the table gets; none when the largest rowid leaves no room above.
util::Result<std::optional<std::int64_t>> next_rowid(Connection& conn, const char* sql) {
  auto last = kept_number(conn, sql);
  if (!last) return util::fail(last.error());
  if (*last && **last == std::numeric_limits<std::int64_t>::max()) return std::optional<std::int64_t>{};
  return std::optional<std::int64_t>(*last ? **last + 1 : 1);
}

// Whether the index holds an attachment row of the folder with a UID between the lowest and the
// highest of `rows`.
util::Result<bool> attachments_within(Connection& conn, const std::string& account, const std::string& folder,
                                      const std::vector<MessageRow>& rows) {
  if (rows.empty()) return false;
  const auto [low, high] = std::minmax_element(
      rows.begin(), rows.end(), [](const MessageRow& a, const MessageRow& b) { return a.uid < b.uid; });
  auto st = Statement::kept(
      conn,
      "SELECT 1 FROM attachments WHERE account_id = ?1 AND folder = ?2 AND uid BETWEEN ?3 AND ?4 LIMIT 1");
  if (!st) return util::fail(st.error());
  if (auto b = st->bind_all(account, folder, low->uid, high->uid); !b) return util::fail(b.error());
  return st->step();
}

// Without the insert triggers: all messages of the batch, then all its attachments, the totals
// added once for the batch, and the attachment rows that were there before their message (a
// replaced message) given its columns. That equals each message followed by its attachments with
// the triggers keeping the totals, as long as no row of the batch replaces another of it.
// What the batch adds to the totals; file kinds are the index's own (file_kind).
BatchTotals sums(const std::string& account, const std::string& folder, std::int64_t messages_from,
                 const std::vector<MessageRow>& rows) {
  BatchTotals t{account, folder, messages_from, 0, 0, 0, {}};
  std::map<std::tuple<bool, std::string, std::string_view>, std::pair<std::int64_t, std::int64_t>> kinds;
  for (const auto& m : rows) {
    ++t.messages;
    t.size += m.size;
    t.with_att += !m.attachments.empty();
    for (const auto& a : m.attachments) {
      auto& k = kinds[{a.is_inline, file_kind(a.filename, a.mime), a.mime}];
      ++k.first;
      k.second += a.size;
    }
  }
  for (auto& [key, n] : kinds)
    t.kinds.push_back({std::get<0>(key), std::get<1>(key), std::string(std::get<2>(key)), n.first, n.second});
  return t;
}

util::Result<bool> write_untriggered(Connection& conn, Writer& w, const std::string& account,
                                     const std::string& folder, const std::vector<MessageRow>& rows) {
  auto messages_from = next_rowid(conn, "SELECT MAX(rowid) FROM messages");
  if (!messages_from) return util::fail(messages_from.error());
  if (!*messages_from || !distinct_keys(rows)) return false;
  std::vector<AttachmentOf> atts;
  for (const auto& m : rows)
    for (const auto& a : m.attachments) atts.push_back({&m, &a});
  if (auto r = w.rows(kMessageHead, kMessageColumns, std::span<const MessageRow>(rows), &Writer::message); !r)
    return util::fail(r.error());
  // Attachment rows already there for the batch's messages (those of a replaced message) take
  // their columns; a first scan has none, which one look along their key tells.
  auto before = attachments_within(conn, account, folder, rows);
  if (!before) return util::fail(before.error());
  if (*before)
    if (auto r = list_attachments_of(conn, **messages_from); !r) return util::fail(r.error());
  if (auto r = w.rows(kAttachmentHead, kAttachmentColumns, std::span<const AttachmentOf>(atts),
                      &Writer::attachment);
      !r)
    return util::fail(r.error());
  if (auto r = add_batch_to_totals(conn, sums(account, folder, **messages_from, rows)); !r)
    return util::fail(r.error());
  return true;
}

util::Result<void> write(Connection& conn, const std::string& account_id, const std::string& folder,
                         const std::vector<MessageRow>& rows, bool triggered,
                         BulkLoad::SchemaSeen* seen = nullptr) {
  auto tx = Transaction::begin(conn);
  if (!tx) return util::fail(tx.error());
  Writer w(conn, account_id, folder);
  bool written = false;
  if (!triggered) {
    // Once the triggers are back (a start of the program puts them back), they keep the totals.
    // Looked up again only when the schema has changed since the last batch of the load.
    auto version = kept_number(conn, "PRAGMA schema_version");
    if (!version) return util::fail(version.error());
    if (!seen || !*version || **version != seen->version) {
      auto present = has_insert_triggers(conn);
      if (!present) return util::fail(present.error());
      if (seen && *version) *seen = {**version, *present};
      triggered = *present;
    } else {
      triggered = seen->triggers;
    }
  }
  if (!triggered) {
    auto r = write_untriggered(conn, w, account_id, folder, rows);
    if (!r) return util::fail(r.error());
    written = *r;
  }
  // With the triggers, or a batch whose rows replace each other without them: row by row, the
  // triggers (put back for it) keeping the totals.
  if (!written) {
    if (!triggered)
      if (auto r = restore_kept_triggers(conn); !r) return r;
    for (const auto& m : rows)
      if (auto r = w.batch(std::span<const MessageRow>(&m, 1)); !r) return r;
    if (!triggered)
      if (auto r = drop_insert_triggers(conn); !r) return r;
  }
  if (auto r = fold_sender_changes(conn); !r) return r;
  return tx->commit();
}

}  // namespace

util::Result<void> write_messages(Connection& conn, const std::string& account_id, const std::string& folder,
                                  const std::vector<MessageRow>& rows) {
  return write(conn, account_id, folder, rows, true);
}

util::Result<BulkLoad> BulkLoad::begin(Connection& conn) {
  if (auto r = drop_order_indexes(conn); !r) return util::fail(r.error());
  if (auto r = drop_insert_triggers(conn); !r) return util::fail(r.error());
  return BulkLoad(conn);
}

util::Result<void> BulkLoad::write(const std::string& account_id, const std::string& folder,
                                   const std::vector<MessageRow>& rows) {
  return db::write(*conn_, account_id, folder, rows, false, &seen_);
}

util::Result<void> BulkLoad::finish() {
  Connection* c = std::exchange(conn_, nullptr);
  return c ? restore_kept_triggers(*c) : util::Result<void>{};
}

util::Result<void> build_order_indexes(const std::string& path) {
  auto own = Connection::open(path);
  if (!own) return util::fail(own.error());
  if (auto r = apply_writer_settings(*own); !r) return r;
  // The sorts of 2,000,000 keys spill to temporary files rather than into the process's memory,
  // and their buffers (one per sorting thread, each the size of the page cache) stay small.
  if (auto r = own->exec("PRAGMA temp_store = FILE; PRAGMA cache_size = -1024"); !r) return r;
  return create_order_indexes(*own);
}

BulkLoad::~BulkLoad() { (void)finish(); }

}  // namespace db
