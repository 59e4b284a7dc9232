#include "db/dashboard.hpp"

#include <glib.h>

#include <algorithm>
#include <unordered_map>

#include "db/records.hpp"
#include "db/statement.hpp"

namespace db {

namespace {
template <class T>
util::Json opt(const std::optional<T>& v) {
  return v ? util::Json(*v) : util::Json(nullptr);
}

// Full Unicode lower-casing; ASCII text (the common case) without allocation by glib.
void lower_into(std::string_view s, std::string& out) {
  out.clear();
  bool ascii = std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  // Text that is not valid UTF-8 (the index stores what the server sent) is lowered as ASCII.
  if (ascii || !g_utf8_validate(s.data(), static_cast<gssize>(s.size()), nullptr)) {
    out.reserve(s.size());
    for (char c : s) out += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    return;
  }
  gchar* low = g_utf8_strdown(s.data(), static_cast<gssize>(s.size()));
  out.assign(low);
  g_free(low);
}

void file_kind_into(std::string_view filename, std::string_view mime, std::string& out) {
  auto dot = filename.rfind('.');
  if (dot != std::string_view::npos) {
    auto ext = filename.substr(dot + 1);
    if (!ext.empty() && ext.size() <= 6) return lower_into(ext, out);
  }
  auto slash = mime.rfind('/');
  lower_into(slash == std::string_view::npos ? mime : mime.substr(slash + 1), out);
}

// Prepares `sql`, binds the account (or NULL) as ?1 and collects the rows.
template <class T, class F>
util::Result<std::vector<T>> rows(Connection& conn, const std::string& sql,
                                  const std::optional<std::string>& account, F&& read) {
  return query<T>(conn, sql, read, account);
}

// The first row of a statement that yields exactly one.
template <class F>
util::Result<void> one_row(Connection& conn, const std::string& sql,
                           const std::optional<std::string>& account, F&& read) {
  auto st = Statement::prepare(conn, sql);
  if (!st) return util::fail(st.error());
  if (auto b = st->bind_all(account); !b) return b;
  auto row = st->step();
  if (!row) return util::fail(row.error());
  if (!*row) return {};
  RowReader r(*st);
  read(r);
  if (r.error()) return util::fail(*r.error());
  return {};
}

NamedTotal read_named(RowReader& r) {
  NamedTotal n;
  n.name = r.text(0);
  n.count = r.i64(1);
  n.size = r.i64(2);
  return n;
}

constexpr const char* kBreak = "\n         ";  // a line break and nine spaces

}  // namespace

util::Json to_json(const YearBucket& y) {
  return util::Json{{"year", y.year}, {"messages", y.messages}, {"size", y.size}, {"attSize", y.att_size}};
}

util::Json to_json(const NamedTotal& n) {
  return util::Json{{"name", n.name}, {"count", n.count}, {"size", n.size}};
}

util::Json to_json(const Dashboard& d) {
  return util::Json{{"accounts", d.accounts},
                    {"folders", d.folders},
                    {"messages", d.messages},
                    {"messagesSize", d.messages_size},
                    {"attachments", d.attachments},
                    {"attachmentsSize", d.attachments_size},
                    {"messagesWithAtt", d.messages_with_att},
                    {"oldest", opt(d.oldest)},
                    {"newest", opt(d.newest)},
                    {"byYear", to_json_list(d.by_year)},
                    {"topSenders", to_json_list(d.top_senders)},
                    {"topTypes", to_json_list(d.top_types)},
                    {"topFolders", to_json_list(d.top_folders)},
                    {"freedTotal", d.freed_total},
                    {"quotaUsed", opt(d.quota_used)},
                    {"quotaLimit", opt(d.quota_limit)},
                    {"serverMessages", d.server_messages}};
}

std::string account_filter(const std::optional<std::string>& account, std::string_view column) {
  if (!account) return "?1 IS NULL";
  return std::string(column) + " = ?1";
}

std::string file_kind(std::string_view filename, std::string_view mime) {
  std::string out;
  file_kind_into(filename, mime, out);
  return out;
}

util::Result<Dashboard> dashboard(Connection& conn, const std::optional<std::string>& account) {
  const std::string pa = account_filter(account, "id");
  const std::string p = account_filter(account, "account_id");
  Dashboard d;

  if (auto r = one_row(conn, "SELECT COUNT(*) FROM accounts WHERE " + pa, account,
                       [&](RowReader& r) { d.accounts = r.i64(0); });
      !r)
    return util::fail(r.error());
  if (auto r = one_row(conn, "SELECT COUNT(*) FROM folders WHERE " + p, account,
                       [&](RowReader& r) { d.folders = r.i64(0); });
      !r)
    return util::fail(r.error());
  if (auto r = one_row(
          conn,
          "SELECT COUNT(*), COALESCE(SUM(size),0), COALESCE(SUM(att_count>0),0), MIN(date), MAX(date) "
          "FROM messages WHERE " +
              p,
          account,
          [&](RowReader& r) {
            d.messages = r.i64(0);
            d.messages_size = r.i64(1);
            d.messages_with_att = r.i64(2);
            d.oldest = r.opt_i64(3);
            d.newest = r.opt_i64(4);
          });
      !r)
    return util::fail(r.error());
  if (auto r = one_row(conn, "SELECT COUNT(*), COALESCE(SUM(size),0) FROM attachments WHERE " + p, account,
                       [&](RowReader& r) {
                         d.attachments = r.i64(0);
                         d.attachments_size = r.i64(1);
                       });
      !r)
    return util::fail(r.error());

  auto years = rows<YearBucket>(
      conn,
      std::string("SELECT CAST(strftime('%Y', date, 'unixepoch') AS INTEGER) y, COUNT(*), "
                  "SUM(size), SUM(att_size)") +
          kBreak + "FROM messages WHERE " + p + " AND date IS NOT NULL GROUP BY y ORDER BY y",
      account, [](RowReader& r) {
        YearBucket y;
        y.year = r.i64(0);
        y.messages = r.i64(1);
        y.size = r.i64(2);
        y.att_size = r.i64(3);
        return y;
      });
  if (!years) return util::fail(years.error());
  d.by_year = std::move(*years);

  auto senders = rows<NamedTotal>(
      conn,
      std::string("SELECT COALESCE(from_addr,'(sem remetente)'), COUNT(*), SUM(att_size) s FROM messages") +
          kBreak + "WHERE " + p + " AND att_count>0 GROUP BY from_addr ORDER BY s DESC LIMIT 8",
      account, read_named);
  if (!senders) return util::fail(senders.error());
  d.top_senders = std::move(*senders);

  {
    // File kinds cannot be expressed in SQL: one pass over (name, type, size) into a hash map.
    auto st = Statement::prepare(conn, "SELECT filename, mime, size FROM attachments WHERE " + p);
    if (!st) return util::fail(st.error());
    if (auto b = st->bind_all(account); !b) return util::fail(b.error());
    std::unordered_map<std::string, std::pair<std::int64_t, std::int64_t>> kinds;
    std::string kind;
    for (;;) {
      auto more = st->step();
      if (!more) return util::fail(more.error());
      if (!*more) break;
      RowReader r(*st);
      sqlite3_stmt* s = st->raw();
      if (sqlite3_column_type(s, 0) != SQLITE_TEXT || sqlite3_column_type(s, 1) != SQLITE_TEXT) {
        (void)r.text(0), (void)r.text(1);  // the reader words the type error
        return util::fail(*r.error());
      }
      auto text = [s](int c) {
        return std::string_view(reinterpret_cast<const char*>(sqlite3_column_text(s, c)),
                                static_cast<std::size_t>(sqlite3_column_bytes(s, c)));
      };
      std::int64_t size = r.i64(2);
      if (r.error()) return util::fail(*r.error());
      file_kind_into(text(0), text(1), kind);
      auto& slot = kinds[kind];
      slot.first += 1;
      slot.second += size;
    }
    d.top_types.reserve(kinds.size());
    for (auto& [name, v] : kinds) d.top_types.push_back(NamedTotal{name, v.first, v.second});
    std::stable_sort(d.top_types.begin(), d.top_types.end(),
                     [](const NamedTotal& a, const NamedTotal& b) { return a.size > b.size; });
    if (d.top_types.size() > 8) d.top_types.resize(8);
  }

  auto folders = rows<NamedTotal>(conn,
                                  "SELECT folder, COUNT(*), SUM(size) s FROM messages WHERE " + p +
                                      " GROUP BY folder ORDER BY s DESC LIMIT 8",
                                  account, read_named);
  if (!folders) return util::fail(folders.error());
  d.top_folders = std::move(*folders);

  if (auto r = one_row(conn, "SELECT COALESCE(SUM(freed),0) FROM ops_log WHERE ok=1 AND " + p, account,
                       [&](RowReader& r) { d.freed_total = r.i64(0); });
      !r)
    return util::fail(r.error());
  if (auto r = one_row(
          conn, "SELECT SUM(quota_used), SUM(quota_limit) FROM accounts WHERE " + pa + " AND quota_limit > 0",
          account,
          [&](RowReader& r) {
            d.quota_used = r.opt_i64(0);
            d.quota_limit = r.opt_i64(1);
          });
      !r)
    return util::fail(r.error());
  if (auto r = one_row(conn, "SELECT COALESCE(SUM(server_count),0) FROM folders WHERE " + p, account,
                       [&](RowReader& r) { d.server_messages = r.i64(0); });
      !r)
    return util::fail(r.error());
  return d;
}

}  // namespace db
