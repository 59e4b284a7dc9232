#include "db/dashboard.hpp"

#include <algorithm>

#include "db/dashboard_passes.hpp"
#include "db/records.hpp"
#include "db/statement.hpp"

namespace db {

namespace {
template <class T>
util::Json opt(const std::optional<T>& v) {
  return v ? util::Json(*v) : util::Json(nullptr);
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

// Largest byte totals first. The sort is stable, but the map it comes from has no order, so
// equal totals come in no defined order.
void keep_top_eight(std::vector<NamedTotal>& list) {
  std::stable_sort(list.begin(), list.end(),
                   [](const NamedTotal& a, const NamedTotal& b) { return a.size > b.size; });
  if (list.size() > 8) list.resize(8);
}

std::vector<NamedTotal> top_eight(const TallyMap& map) {
  std::vector<NamedTotal> list;
  list.reserve(map.entries().size());
  for (const auto& [name, t] : map.entries()) list.push_back(NamedTotal{name, t.count, t.size});
  keep_top_eight(list);
  return list;
}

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

util::Result<Dashboard> dashboard(Connection& conn, Readers& readers,
                                  const std::optional<std::string>& account) {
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
  auto passes = dashboard_passes(conn, readers, account);
  if (!passes) return util::fail(passes.error());
  const MessageTotals& m = passes->messages;
  d.messages = m.count;
  d.messages_size = m.size;
  d.messages_with_att = m.with_att;
  d.oldest = m.oldest;
  d.newest = m.newest;
  for (const auto& [year, y] : m.years) d.by_year.push_back(YearBucket{year, y.messages, y.size, y.att_size});
  d.top_senders = top_eight(m.senders);
  if (m.no_sender.count > 0) {
    d.top_senders.push_back(NamedTotal{"(sem remetente)", m.no_sender.count, m.no_sender.size});
    keep_top_eight(d.top_senders);
  }
  d.top_folders = top_eight(m.folders);
  d.attachments = passes->attachments.count;
  d.attachments_size = passes->attachments.size;
  d.top_types = top_eight(passes->attachments.kinds);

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
