/*
 * Builds the dashboard's figures for all accounts or one from sums kept in the index, and turns
 * them into JSON. dashboard() opens a read view, refuses while the index is being converted, then
 * runs one statement for the single figures, one for the years and three for the top lists. Some
 * totals carry counts of rows they could not add, and a non-zero count fails the call instead of
 * giving an incomplete sum. The first failure ends the call without a partial result.
 */
#include "db/dashboard.hpp"

#include "db/kept_conversion.hpp"
#include "db/kept_totals.hpp"
#include "db/readers.hpp"
#include "db/records.hpp"
#include "db/statement.hpp"

namespace db {

namespace {

// The first row of a dashboard statement, which binds the account as ?1.
template <class F>
util::Result<void> one_row(Connection& conn, const std::string& sql,
                           const std::optional<std::string>& account, F&& read) {
  // Without an account the parameter has to arrive as NULL, which is what makes the "?1 IS NULL"
  // filter true for the rows.
  return first_row(conn, sql, std::forward<F>(read), account);
}

// A kept total read with the count of rows it could not add: a named total whose rows include one
// is not read, as the sum over those rows could not be.
struct Checked {
  NamedTotal total;
  std::int64_t bad = 0;
};

// The statement must yield name, count, size and the count of bad rows, in that order. One bad row
// among those returned fails the whole list.
util::Result<std::vector<NamedTotal>> checked_list(Connection& conn, const std::string& sql,
                                                   const std::optional<std::string>& account) {
  auto rows = query<Checked>(
      conn, sql,
      [](RowReader& r) {
        Checked c;
        c.bad = r.i64(3);
        if (c.bad) return c;
        c.total = NamedTotal{r.text(0), r.i64(1), r.i64(2)};
        return c;
      },
      account);
  if (!rows) return util::fail(rows.error());
  std::vector<NamedTotal> out;
  for (auto& c : *rows) {
    if (c.bad) return util::fail(kSizeNotInteger);
    out.push_back(std::move(c.total));
  }
  return out;
}

// `bucket` stays empty exactly when `bad` is not zero, so `bad` must be checked before it is
// dereferenced.
struct YearRow {
  std::optional<YearBucket> bucket;
  std::int64_t bad = 0;
};

}  // namespace

util::Json to_json(const YearBucket& y) {
  return util::Json{{"year", y.year}, {"messages", y.messages}, {"size", y.size}, {"attSize", y.att_size}};
}

util::Json to_json(const NamedTotal& n) {
  return util::Json{{"name", n.name}, {"count", n.count}, {"size", n.size}};
}

// Dates and quotas that are absent go out as null, which keeps "no dated message" or "no quota"
// apart from a real 0.
util::Json to_json(const Dashboard& d) {
  return util::Json{{"accounts", d.accounts},
                    {"folders", d.folders},
                    {"messages", d.messages},
                    {"messagesSize", d.messages_size},
                    {"attachments", d.attachments},
                    {"attachmentsSize", d.attachments_size},
                    {"messagesWithAtt", d.messages_with_att},
                    {"oldest", util::json_or_null(d.oldest)},
                    {"newest", util::json_or_null(d.newest)},
                    {"byYear", to_json_list(d.by_year)},
                    {"topSenders", to_json_list(d.top_senders)},
                    {"topTypes", to_json_list(d.top_types)},
                    {"topFolders", to_json_list(d.top_folders)},
                    {"freedTotal", d.freed_total},
                    {"quotaUsed", util::json_or_null(d.quota_used)},
                    {"quotaLimit", util::json_or_null(d.quota_limit)},
                    {"serverMessages", d.server_messages}};
}

// Both forms mention ?1, so a statement has the same parameter with or without an account and
// callers bind it the same way. `column` goes into the SQL as it is, so it must be a fixed column
// name: "id" gives "id = ?1".
std::string account_filter(const std::optional<std::string>& account, std::string_view column) {
  if (!account) return "?1 IS NULL";
  return std::string(column) + " = ?1";
}

// Every figure from one state of the index: the statements run in one read transaction. The
// message and attachment figures and the date range come from the kept totals (kept_totals.hpp);
// ties in the top lists go by name.
util::Result<Dashboard> dashboard(Connection& conn, const std::optional<std::string>& account) {
  // Held in a local until the function returns, so that the conversion check and the five
  // statements after it see the same state.
  auto view = read_view(conn);
  if (!view) return util::fail(view.error());
  if (auto r = refuse_while_converting(conn); !r) return util::fail(r.error());
  // Two filters, because the accounts table names the account `id` and the other tables name it
  // `account_id`.
  const std::string pa = account_filter(account, "id");
  const std::string p = account_filter(account, "account_id");
  Dashboard d;
  // Counts of rows the kept totals could not take in: sizes, dates without a year, and names. They
  // are tested after the read, before any further statement runs.
  std::int64_t bad = 0, no_year = 0, bad_name = 0;
  // The single figures, each a subquery of one statement.
  const std::string figures =
      "SELECT (SELECT COUNT(*) FROM accounts WHERE $A) AS accounts, (SELECT COUNT(*) FROM folders WHERE $P) "
      "AS folders, "
      "m.messages, m.size, m.with_att, m.bad_size + t.bad_size, m.no_year, "
      "(SELECT MIN(oldest) FROM date_ends WHERE $P) AS oldest, "
      "(SELECT MAX(newest) FROM date_ends WHERE $P) AS newest, "
      "t.attachments, t.size, t.bad_name, (SELECT COALESCE(SUM(freed),0) FROM ops_log WHERE ok=1 AND $P) AS "
      "freedTotal, "
      "(SELECT SUM(quota_used) FROM accounts WHERE $A AND quota_limit > 0) AS quotaUsed, "
      "(SELECT SUM(quota_limit) FROM accounts WHERE $A AND quota_limit > 0) AS quotaLimit, "
      "(SELECT COALESCE(SUM(server_count),0) FROM folders WHERE $P) AS serverMessages "
      "FROM (SELECT COALESCE(SUM(messages),0) AS messages, COALESCE(SUM(size),0) AS size, "
      "COALESCE(SUM(with_att),0) AS with_att, COALESCE(SUM(bad_size),0) AS bad_size, "
      "COALESCE(SUM(no_year),0) AS no_year FROM folder_totals WHERE $P) m, "
      "(SELECT COALESCE(SUM(attachments),0) AS attachments, COALESCE(SUM(size),0) AS size, "
      "COALESCE(SUM(bad_size),0) AS bad_size, COALESCE(SUM(bad_name),0) AS bad_name "
      "FROM attachment_totals WHERE $P) t";
  std::string sql = figures;
  // Each pass replaces the first marker left, until none is found. This ends only because the
  // filter text holds no marker itself: "$A" becomes "id = ?1" or "?1 IS NULL".
  for (std::size_t at; (at = sql.find("$A")) != std::string::npos;) sql.replace(at, 2, pa);
  for (std::size_t at; (at = sql.find("$P")) != std::string::npos;) sql.replace(at, 2, p);
  // The two subqueries in FROM are sums without GROUP BY, so each gives one row even when nothing
  // matches. Their join is therefore one row, with zeros for an empty index.
  if (auto r = one_row(conn, sql, account,
                       [&](RowReader& r) {
                         // Columns are read by position: one added in the middle of the select
                         // list shifts all the numbers after it.
                         d.accounts = r.i64(0);
                         d.folders = r.i64(1);
                         d.messages = r.i64(2);
                         d.messages_size = r.i64(3);
                         d.messages_with_att = r.i64(4);
                         // Bad message sizes and bad attachment sizes are added together, as both
                         // end in the same error.
                         bad = r.i64(5);
                         no_year = r.i64(6);
                         d.attachments = r.i64(9);
                         d.attachments_size = r.i64(10);
                         bad_name = r.i64(11);
                         d.freed_total = r.i64(12);
                         // These sums have no COALESCE: they are NULL when no account has a limit
                         // above 0. Accounts without a limit are left out of both, so the used
                         // figure covers the same accounts as the limit.
                         d.quota_used = r.opt_i64(13);
                         d.quota_limit = r.opt_i64(14);
                         d.server_messages = r.i64(15);
                         if (bad || no_year || bad_name) return;  // the dates may be unreadable too
                         d.oldest = r.opt_i64(7);
                         d.newest = r.opt_i64(8);
                       });
      !r)
    return util::fail(r.error());
  // When several counts are set the size error wins, then the date, then the name: bad = 2 with
  // no_year = 1 reports kSizeNotInteger.
  if (bad) return util::fail(kSizeNotInteger);
  if (no_year) return util::fail(kDateOutsideCalendar);
  if (bad_name) return util::fail(kNameNotText);

  // Rows of several accounts fall together by year: 3 messages in one account and 4 in another for
  // 2021 give one bucket of 7. HAVING drops years whose messages sum to zero.
  auto years = query<YearRow>(
      conn,
      "SELECT year, SUM(messages), SUM(size), SUM(att_size), SUM(bad) FROM year_totals WHERE " + p +
          " GROUP BY year HAVING SUM(messages) > 0 ORDER BY year",
      [](RowReader& r) {
        YearRow y;
        // Read first, although it is the last column: with bad rows in the year the sums are left
        // unread.
        y.bad = r.i64(4);
        if (!y.bad) y.bucket = YearBucket{r.i64(0), r.i64(1), r.i64(2), r.i64(3)};
        return y;
      },
      account);
  if (!years) return util::fail(years.error());
  for (const auto& y : *years) {
    if (y.bad) return util::fail(kSizeNotInteger);
    d.by_year.push_back(*y.bucket);
  }
  // The top lists: ties in their sums go by name.
  const std::pair<std::string, std::vector<NamedTotal>*> lists[] = {
      {"SELECT CASE WHEN addressed THEN from_addr ELSE '(sem remetente)' END AS name, SUM(messages), "
       "SUM(att_size) AS s, SUM(bad) FROM (SELECT account_id, addressed, from_addr, messages, att_size, bad "
       "FROM "
       "sender_totals UNION ALL SELECT account_id, addressed, from_addr, messages, att_size, bad FROM "
       "sender_changes) WHERE " +
           p +
           " GROUP BY addressed, from_addr HAVING SUM(messages) > 0 ORDER BY s DESC, name, addressed LIMIT 8",
       &d.top_senders},
      {"SELECT kind, SUM(attachments), SUM(size) AS s, 0 FROM attachment_totals WHERE " + p +
           " GROUP BY kind HAVING SUM(attachments) > 0 ORDER BY s DESC, kind LIMIT 8",
       &d.top_types},
      {"SELECT folder, SUM(messages), SUM(size) AS s, 0 FROM folder_totals WHERE " + p +
           " GROUP BY folder HAVING SUM(messages) > 0 ORDER BY s DESC, folder LIMIT 8",
       &d.top_folders},
  };
  // Senders are summed over two tables, so 10 messages in sender_totals and 2 in sender_changes
  // count as 12. Grouping by `addressed` as well keeps messages without a sender apart from an
  // address spelled like their label. Types and folders select 0 for the bad count because the
  // figures above already refused bad sizes in those two tables. Each list is ranked by size, not
  // by count, and is written straight into its field of `d`.
  for (const auto& [sql, into] : lists) {
    auto list = checked_list(conn, sql, account);
    if (!list) return util::fail(list.error());
    *into = std::move(*list);
  }
  return d;
}

}  // namespace db
