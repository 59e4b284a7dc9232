/*
 * Computes the dashboard, the folder list and one search page with plain SQL over the base tables,
 * and offers `answer` to turn either side's result into a string that can be compared. The account
 * filter is bound as ?1 throughout, NULL meaning no filter. A failed statement ends the function
 * with its error. The search pattern, the item columns, the file kinds and the JSON come from the
 * program's own functions, so a change in those moves both sides together.
 */
#pragma once
// The dashboard, the folder list and the attachment search as their own statements give them, run
// on the index's rows: the oracle the program's answers (from kept totals, copies, indexes and
// parallel passes) must equal. Where those statements leave an order undefined (equal sums in the
// top lists), the oracle breaks ties by name, as the program does.
#include <algorithm>
#include <map>
#include <optional>
#include <string>

#include "db/attachment_search.hpp"
#include "db/dashboard.hpp"
#include "db/file_kind.hpp"
#include "db/folder_list.hpp"
#include "db/messages.hpp"
#include "db/statement.hpp"

namespace db::testing {

template <class F>
util::Result<void> oracle_row(Connection& conn, const std::string& sql,
                              const std::optional<std::string>& account, F&& read) {
  return first_row(conn, sql, std::forward<F>(read), account);
}

inline util::Result<std::vector<NamedTotal>> oracle_named(Connection& conn, const std::string& sql,
                                                          const std::optional<std::string>& account) {
  return query<NamedTotal>(
      conn, sql,
      [](RowReader& r) {
        return NamedTotal{r.text(0), r.i64(1), r.i64(2)};
      },
      account);
}

inline util::Result<Dashboard> oracle_dashboard(Connection& conn, const std::optional<std::string>& account) {
  // Without an account the filter reads "?1 IS NULL": ?1 is bound to NULL, so the test holds for
  // each row, and the statement still names the parameter that oracle_row binds. Leaving the
  // condition out would leave no ?1 to bind.
  const std::string pa = account ? "id = ?1" : "?1 IS NULL";
  const std::string p = account ? "account_id = ?1" : "?1 IS NULL";
  const std::string nl = "\n         ";
  Dashboard d;
  util::Result<void> r = oracle_row(conn, "SELECT COUNT(*) FROM accounts WHERE " + pa, account,
                                    [&](RowReader& x) { d.accounts = x.i64(0); });
  if (r)
    r = oracle_row(conn, "SELECT COUNT(*) FROM folders WHERE " + p, account,
                   [&](RowReader& x) { d.folders = x.i64(0); });
  if (r)
    r = oracle_row(
        conn,
        "SELECT COUNT(*), COALESCE(SUM(size),0), COALESCE(SUM(att_count>0),0), MIN(date), MAX(date) "
        "FROM messages WHERE " +
            p,
        account, [&](RowReader& x) {
          d.messages = x.i64(0);
          d.messages_size = x.i64(1);
          d.messages_with_att = x.i64(2);
          // MIN and MAX stay NULL when no row has a date, so these two are read as optional.
          d.oldest = x.opt_i64(3);
          d.newest = x.opt_i64(4);
        });
  if (r)
    r = oracle_row(conn, "SELECT COUNT(*), COALESCE(SUM(size),0) FROM attachments WHERE " + p, account,
                   [&](RowReader& x) {
                     d.attachments = x.i64(0);
                     d.attachments_size = x.i64(1);
                   });
  if (!r) return util::fail(r.error());
  // strftime works in UTC: a date of 946684800 falls in 2000, and one second less in 1999.
  auto years = query<YearBucket>(
      conn,
      "SELECT CAST(strftime('%Y', date, 'unixepoch') AS INTEGER) y, COUNT(*), SUM(size), SUM(att_size)" + nl +
          "FROM messages WHERE " + p + " AND date IS NOT NULL GROUP BY y ORDER BY y",
      [](RowReader& x) {
        return YearBucket{x.i64(0), x.i64(1), x.i64(2), x.i64(3)};
      },
      account);
  if (!years) return util::fail(years.error());
  d.by_year = *years;
  // Messages without a sender form one group under the placeholder. Equal sums go by the shown
  // name, and if an address is spelled like the placeholder, the last key puts the group without a
  // sender first, since IS NOT NULL gives 0 for it.
  auto senders = oracle_named(
      conn,
      "SELECT COALESCE(from_addr,'(sem remetente)'), COUNT(*), SUM(att_size) s FROM messages" + nl +
          "WHERE " + p +
          " AND att_count>0 GROUP BY from_addr ORDER BY s DESC, 1, from_addr IS NOT NULL LIMIT 8",
      account);
  if (!senders) return util::fail(senders.error());
  d.top_senders = *senders;
  struct Att {
    std::string filename, mime;
    std::int64_t size;
  };
  auto atts = query<Att>(
      conn, "SELECT filename, mime, size FROM attachments WHERE " + p,
      [](RowReader& x) {
        Att a{x.text(0), x.text(1), 0};
        a.size = x.i64(2);
        return a;
      },
      account);
  if (!atts) return util::fail(atts.error());
  // The kind comes from a C++ function, so the grouping happens here. The map runs in name order
  // and the stable sort keeps that order among equal sizes: A 30, B 50, C 30 become B, A, C.
  // Cutting to 8 must wait until after the sort, or a large kind late in the alphabet could be
  // lost.
  std::map<std::string, NamedTotal> kinds;
  for (const auto& a : *atts) {
    auto& k = kinds[file_kind(a.filename, a.mime)];
    ++k.count;
    k.size += a.size;
  }
  for (auto& [name, k] : kinds) d.top_types.push_back(NamedTotal{name, k.count, k.size});
  std::stable_sort(d.top_types.begin(), d.top_types.end(),
                   [](const NamedTotal& x, const NamedTotal& y) { return x.size > y.size; });
  if (d.top_types.size() > 8) d.top_types.resize(8);
  auto folders = oracle_named(conn,
                              "SELECT folder, COUNT(*), SUM(size) s FROM messages WHERE " + p +
                                  " GROUP BY folder ORDER BY s DESC, 1 LIMIT 8",
                              account);
  if (!folders) return util::fail(folders.error());
  d.top_folders = *folders;
  r = oracle_row(conn, "SELECT COALESCE(SUM(freed),0) FROM ops_log WHERE ok=1 AND " + p, account,
                 [&](RowReader& x) { d.freed_total = x.i64(0); });
  if (r)
    r = oracle_row(
        conn, "SELECT SUM(quota_used), SUM(quota_limit) FROM accounts WHERE " + pa + " AND quota_limit > 0",
        account, [&](RowReader& x) {
          // Accounts without a positive limit are left out of both sums, so their usage does not
          // count against the limits of others; with none left, both sums are NULL.
          d.quota_used = x.opt_i64(0);
          d.quota_limit = x.opt_i64(1);
        });
  if (r)
    r = oracle_row(conn, "SELECT COALESCE(SUM(server_count),0) FROM folders WHERE " + p, account,
                   [&](RowReader& x) { d.server_messages = x.i64(0); });
  if (!r) return util::fail(r.error());
  return d;
}

inline util::Result<std::vector<FolderOption>> oracle_folders(Connection& conn,
                                                              const std::optional<std::string>& account) {
  // The left join keeps a folder without messages; COUNT(m.uid) skips the NULL it brings, giving 0
  // where COUNT(*) would give 1. Folders of the same name in several accounts share one group.
  return query<FolderOption>(
      conn,
      "SELECT f.name, COUNT(m.uid), COALESCE(SUM(m.size),0) FROM folders f\n"
      "         LEFT JOIN messages m ON m.account_id=f.account_id AND m.folder=f.name\n"
      "         WHERE (?1 IS NULL OR f.account_id=?1) GROUP BY f.name ORDER BY f.name",
      [](RowReader& r) {
        return FolderOption{r.text(0), {}, r.i64(1), r.i64(2)};
      },
      account);
}

inline util::Result<AttachmentPage> oracle_page(Connection& conn, const AttachmentQuery& q) {
  // A condition whose parameter is NULL lets rows through. With ?5 set, an undated message drops
  // out, because NULL < ?5 is not true.
  const std::string filter =
      "WHERE (?1 IS NULL OR a.account_id=?1)\n"
      "          AND (?2 IS NULL OR a.filename LIKE ?2 OR m.subject LIKE ?2 OR m.from_addr LIKE ?2 OR "
      "m.from_name "
      "LIKE ?2)\n"
      "          AND (?3 IS NULL OR a.folder=?3)\n"
      "          AND (?4 IS NULL OR a.size>=?4)\n"
      "          AND (?5 IS NULL OR m.date<?5)\n"
      "          AND (?6 OR a.inline=0)";
  // q.sort only picks one of these fixed texts and is not itself put into the SQL; an unknown
  // value sorts by size.
  const std::string order = q.sort == "email"      ? "ac.label"
                            : q.sort == "sender"   ? "m.from_addr"
                            : q.sort == "subject"  ? "m.subject COLLATE NOCASE"
                            : q.sort == "filename" ? "a.filename COLLATE NOCASE"
                            : q.sort == "path"     ? "a.folder"
                            : q.sort == "date"     ? "m.date"
                            : q.sort == "type"     ? "a.mime"
                                                   : "a.size";
  const auto pattern = search_pattern(q.search);
  AttachmentPage p;
  auto totals = query<std::pair<std::int64_t, std::int64_t>>(
      conn,
      "SELECT COUNT(*), COALESCE(SUM(a.size),0) FROM attachments a\n"
      "             JOIN messages m ON m.account_id=a.account_id AND m.folder=a.folder AND m.uid=a.uid\n"
      "             JOIN accounts ac ON ac.id=a.account_id " +
          filter,
      [](RowReader& r) {
        // Read into a local first, because C++ does not fix the order in which function arguments
        // are evaluated.
        auto n = r.i64(0);
        return std::pair(n, r.i64(1));
      },
      q.account, pattern, q.folder, q.min_size, q.before, q.include_inline);
  if (!totals) return util::fail(totals.error());
  p.total = totals->at(0).first;
  p.total_size = totals->at(0).second;
  // Equal keys go by ascending id in both directions, which makes the page's order definite. A
  // limit of 0 becomes 1, 5000 becomes 1000, and a negative offset becomes 0.
  auto items = query<AttachmentItem>(
      conn,
      std::string(SELECT_ITEMS) + " " + filter + " ORDER BY " + order + (q.desc ? " DESC" : " ASC") +
          ", a.id LIMIT " + std::to_string(std::clamp<std::int64_t>(q.limit, 1, 1000)) + " OFFSET " +
          std::to_string(std::max<std::int64_t>(q.offset, 0)),
      map_item, q.account, pattern, q.folder, q.min_size, q.before, q.include_inline);
  if (!items) return util::fail(items.error());
  p.items = std::move(*items);
  return p;
}

// The answer's JSON, or "error" when it failed: the program must fail where the statements do.
template <class T>
std::string answer(const util::Result<T>& r) {
  // The error text is dropped, so two failures worded differently compare as equal.
  if (!r) return "error";
  if constexpr (std::is_same_v<T, std::vector<FolderOption>>)
    return to_json_list(*r).dump();
  else
    return to_json(*r).dump();
}

}  // namespace db::testing
