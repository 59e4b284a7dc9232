#include "db/attachment_pages.hpp"

#include <algorithm>
#include <memory>

#include "db/kept_totals.hpp"
#include "db/search_texts.hpp"
#include "db/statement.hpp"

namespace db {

namespace {

// The search's filter on the attachment rows: the message's columns are their copies, and the
// joins to the message and the account are `listed` (checked only while some attachment is not).
// Parameters ?1 to ?6 as the search binds them.
constexpr const char* kFilter =
    "(?1 IS NULL OR a.account_id=?1)\n"
    "          AND (?2 IS NULL OR a.filename LIKE ?2 OR a.msg_subject LIKE ?2 OR a.msg_from_addr LIKE ?2 OR "
    "a.msg_from_name LIKE ?2)\n"
    "          AND (?3 IS NULL OR a.folder=?3)\n"
    "          AND (?4 IS NULL OR a.size>=?4)\n"
    "          AND (?5 IS NULL OR a.msg_date<?5)\n"
    "          AND (?6 OR a.inline=0)";

std::string where(const SearchPlan& plan, bool filtered) {
  return std::string(plan.check_listed ? "WHERE a.listed AND " : "WHERE ") +
         (filtered ? kFilter : "(?6 OR a.inline=0)");
}

// CROSS JOIN keeps the attachments the outer loop, so that a pass reads only its own rowid range.
std::string from(const SearchPlan& plan) {
  return plan.by_label() ? "FROM attachments a CROSS JOIN accounts ac ON ac.id=a.account_id "
                         : "FROM attachments a ";
}

util::Result<void> bind_filter(Statement& st, const SearchPlan& plan) {
  return st.bind_all(plan.q.account, plan.pattern, plan.q.folder, plan.q.min_size, plan.q.before,
                     plan.q.include_inline);
}

// Adds as SQLite's SUM does: a sum outside the signed 64-bit range is its error, never a wrapped number.
bool add(MatchTotals& into, const MatchTotals& part) {
  return !__builtin_add_overflow(into.count, part.count, &into.count) &&
         !__builtin_add_overflow(into.size, part.size, &into.size);
}

util::Result<std::vector<std::int64_t>> ids(Statement& st) {
  return collect<std::int64_t>(st, [](RowReader& r) { return r.i64(0); });
}

// A group of the attachment list: a value of the order's column as stored, and how many rows hold it.
struct Group {
  std::unique_ptr<sqlite3_value, decltype(&sqlite3_value_free)> value{nullptr, sqlite3_value_free};
  std::int64_t count = 0;
};

struct GroupSql {
  std::string groups;  // the values with their counts, ?1 = include inline
  std::string rows;    // the rows of value ?1 in id order, ?2 = include inline, LIMIT ?3 OFFSET ?4
};

GroupSql group_sql(const SearchPlan& plan) {
  const std::string dir = plan.q.desc ? " DESC" : " ASC";
  const std::string listed = plan.check_listed ? " AND a.listed" : "";
  const std::string page = listed + " ORDER BY a.id LIMIT ?3 OFFSET ?4";
  if (plan.by_label())
    return {
        "SELECT ac.label, SUM(t.attachments) FROM attachment_totals t JOIN accounts ac ON ac.id = "
        "t.account_id "
        "WHERE t.listed AND (?1 OR t.inline=0) GROUP BY ac.label HAVING SUM(t.attachments) > 0 ORDER BY "
        "ac.label" +
            dir,
        "SELECT a.id FROM attachments a WHERE a.account_id IN (SELECT id FROM accounts WHERE label = ?1) "
        "AND (?2 OR a.inline=0)" +
            page};
  const std::string column = plan.column.substr(2);  // a.mime or a.folder
  return {"SELECT " + column +
              ", SUM(attachments) FROM attachment_totals WHERE listed AND (?1 OR inline=0) GROUP BY " +
              column + " HAVING SUM(attachments) > 0 ORDER BY " + column + dir,
          "SELECT a.id FROM attachments a WHERE " + plan.column + " = ?1 AND (?2 OR a.inline=0)" + page};
}

}  // namespace

util::Result<std::optional<MatchTotals>> kept_match_totals(Connection& conn, const SearchPlan& plan) {
  if (plan.pattern || plan.q.min_size || plan.q.before) return std::optional<MatchTotals>{};
  auto st = Statement::prepare(
      conn,
      "SELECT COALESCE(SUM(attachments),0), COALESCE(SUM(size),0), "
      "COALESCE(SUM(bad_size),0) FROM attachment_totals WHERE listed "
      "AND (?1 IS NULL OR account_id=?1) AND (?3 IS NULL OR folder=?3) AND (?6 OR inline=0)");
  if (!st) return util::fail(st.error());
  if (auto b = bind_filter(*st, plan); !b) return util::fail(b.error());
  auto row = st->step();
  if (!row) return util::fail(row.error());
  RowReader r(*st);
  const MatchTotals t{r.i64(0), r.i64(1)};
  const std::int64_t bad = r.i64(2);
  if (r.error()) return util::fail(*r.error());
  if (bad) return util::fail(kSizeNotInteger);
  return std::optional<MatchTotals>(t);
}

util::Result<std::int64_t> unlisted(Connection& conn) {
  auto n =
      query<std::int64_t>(conn, "SELECT COALESCE(SUM(attachments),0) FROM attachment_totals WHERE NOT listed",
                          [](RowReader& r) { return r.i64(0); });
  if (!n) return util::fail(n.error());
  return n->at(0);
}

util::Result<std::vector<std::int64_t>> page_in_one(Connection& conn, const SearchPlan& plan, bool filtered) {
  auto st = Statement::prepare(conn, "SELECT a.id " + from(plan) + where(plan, filtered) + " ORDER BY " +
                                         plan.order() + " LIMIT ?7 OFFSET ?8");
  if (!st) return util::fail(st.error());
  if (auto b = bind_filter(*st, plan); !b) return util::fail(b.error());
  if (auto b = st->bind(7, plan.limit); !b) return util::fail(b.error());
  if (auto b = st->bind(8, plan.offset); !b) return util::fail(b.error());
  return ids(*st);
}

// The first rows in the page's order are found along its index (the ids alone), then looked up and
// put to the filter: a search that matches one row in ten finds a page of 200 among 4,000 rows.
util::Result<std::optional<std::vector<std::int64_t>>> page_from_first_rows(Connection& conn,
                                                                            const SearchPlan& plan) {
  using Page = std::optional<std::vector<std::int64_t>>;
  // Only in the index's own order (size descending, the others ascending, ties by id): walked
  // the other way, each run of equal values would be sorted by id first.
  if (plan.by_label() || (plan.column == "a.size") != plan.q.desc) return Page{};
  const std::int64_t wanted = plan.offset + plan.limit;
  auto st = Statement::prepare(
      conn, "SELECT a.id FROM (SELECT a.id AS first_id FROM attachments a ORDER BY " + plan.order() +
                " LIMIT ?7) w CROSS JOIN attachments a ON a.id = w.first_id " + where(plan, true) +
                " ORDER BY " + plan.order() + " LIMIT ?8");
  if (!st) return util::fail(st.error());
  if (auto b = bind_filter(*st, plan); !b) return util::fail(b.error());
  if (auto b = st->bind(7, wanted * kWalkedPerRow); !b) return util::fail(b.error());
  if (auto b = st->bind(8, wanted); !b) return util::fail(b.error());
  auto found = ids(*st);
  if (!found) return util::fail(found.error());
  if (static_cast<std::int64_t>(found->size()) < wanted) return Page{};
  found->erase(found->begin(), found->begin() + static_cast<std::ptrdiff_t>(plan.offset));
  return Page{std::move(*found)};
}

util::Result<std::vector<std::int64_t>> page_by_groups(Connection& conn, const SearchPlan& plan) {
  const GroupSql sql = group_sql(plan);
  std::vector<Group> groups;
  {
    auto st = Statement::prepare(conn, sql.groups);
    if (!st) return util::fail(st.error());
    if (auto b = st->bind(1, plan.q.include_inline); !b) return util::fail(b.error());
    for (;;) {
      auto more = st->step();
      if (!more) return util::fail(more.error());
      if (!*more) break;
      Group g;
      g.value.reset(sqlite3_value_dup(sqlite3_column_value(st->raw(), 0)));
      if (!g.value) return util::fail("out of memory");
      RowReader r(*st);
      g.count = r.i64(1);
      if (r.error()) return util::fail(*r.error());
      groups.push_back(std::move(g));
    }
  }
  auto rows = Statement::prepare(conn, sql.rows);
  if (!rows) return util::fail(rows.error());
  std::vector<std::int64_t> out;
  std::int64_t skip = plan.offset;
  for (const auto& g : groups) {
    const auto need = plan.limit - static_cast<std::int64_t>(out.size());
    if (need <= 0) break;
    if (skip >= g.count) {
      skip -= g.count;
      continue;
    }
    rows->reset();
    if (sqlite3_bind_value(rows->raw(), 1, g.value.get()) != SQLITE_OK)
      return util::fail(sqlite_error(conn.raw()));
    if (auto b = rows->bind(2, plan.q.include_inline); !b) return util::fail(b.error());
    if (auto b = rows->bind(3, need); !b) return util::fail(b.error());
    if (auto b = rows->bind(4, skip); !b) return util::fail(b.error());
    auto some = ids(*rows);
    if (!some) return util::fail(some.error());
    out.insert(out.end(), some->begin(), some->end());
    skip = 0;
  }
  return out;
}

namespace {

// The matches of a pass over the attachment rows of ids ?7 to ?8: its FROM and WHERE.
std::string matches(const SearchPlan& plan) {
  return from(plan) + where(plan, true) + " AND a.rowid BETWEEN ?7 AND ?8";
}

// The same matches read through the joined texts (search_texts.hpp): only the attachments whose
// joined text matches the pattern (or that have none) are looked up and put to the whole filter.
// LIKE gives NULL for a row without a joined text: IS NOT 0 lets it through.
std::string matches_by_texts(const SearchPlan& plan) {
  return std::string("FROM attachment_texts t CROSS JOIN attachments a ON a.id = t.id ") +
         (plan.by_label() ? "CROSS JOIN accounts ac ON ac.id=a.account_id " : "") + where(plan, true) +
         " AND (t.texts LIKE ?2) IS NOT 0 AND t.id BETWEEN ?7 AND ?8";
}

// The same matches found through the trigram index (search_texts.hpp) by the full-text query ?9:
// only the attachments that hold every run of three characters of the pattern, and those without a
// joined text, are looked up and put to the whole filter.
std::string matches_by_trigrams(const SearchPlan& plan) {
  return std::string(
             "FROM (SELECT rowid AS id FROM attachment_trigrams WHERE attachment_trigrams MATCH ?9 AND "
             "rowid BETWEEN ?7 AND ?8 UNION ALL SELECT id FROM attachment_texts WHERE texts IS NULL AND "
             "id BETWEEN ?7 AND ?8) t CROSS JOIN attachments a ON a.id = t.id ") +
         (plan.by_label() ? "CROSS JOIN accounts ac ON ac.id=a.account_id " : "") + where(plan, true);
}

// The statement of one pass over the rowid range ?7..?8 of `matches` (its FROM and WHERE): rows of
// (count, bytes, NULL) and of (NULL, NULL, id). Counting and keeping the first ids read the filter
// once: the matching ids and sizes are kept, with the sort value when it is a number (a text one
// would make the kept rows as large as the rows), and the first are found among them; those rows are
// (NULL, sort value, id).
std::string pass_sql(const SearchPlan& plan, const std::string& matches, bool count, bool keep) {
  const std::string first = " LIMIT " + std::to_string(plan.offset + plan.limit);
  const std::string hit = "WITH hit AS MATERIALIZED (SELECT a.id, a.size";
  const std::string counted = ")\nSELECT COUNT(*), COALESCE(SUM(size),0), NULL FROM hit\nUNION ALL\n";
  if (count && keep && (plan.column == "a.size" || plan.column == "a.msg_date"))
    return hit + ", " + plan.column + " AS k " + matches + counted +
           "SELECT * FROM (SELECT NULL, k, id FROM hit " + "ORDER BY k" + (plan.q.desc ? " DESC" : " ASC") +
           ", id" + first + ")";
  if (count && keep)
    return hit + " " + matches + counted + "SELECT * FROM (SELECT NULL, NULL, a.id " + from(plan) +
           "WHERE a.id IN (SELECT id FROM hit) ORDER BY " + plan.order() + first + ")";
  if (count) return "SELECT COUNT(*), COALESCE(SUM(a.size),0), NULL " + matches;
  return "SELECT NULL, NULL, a.id " + matches + " ORDER BY " + plan.order() + first;
}

}  // namespace

util::Result<PassResult> passes(Snapshot& snapshot, const SearchPlan& plan, bool count, bool keep) {
  const int parts = snapshot.width();
  auto ranges = rowid_ranges(snapshot.first(), "attachments", parts);
  if (!ranges) return util::fail(ranges.error());
  auto texts = plan.pattern ? has_search_texts(snapshot.first()) : util::Result<bool>(false);
  if (!texts) return util::fail(texts.error());
  const auto trigrams = *texts ? trigram_query(*plan.pattern) : std::nullopt;
  const std::string sql = pass_sql(plan,
                                   trigrams ? matches_by_trigrams(plan)
                                   : *texts ? matches_by_texts(plan)
                                            : matches(plan),
                                   count, keep);
  std::vector<MatchTotals> totals(static_cast<std::size_t>(parts));
  std::vector<std::vector<std::int64_t>> kept(static_cast<std::size_t>(parts));
  // The sort values of the kept rows, while each is an integer or NULL.
  const bool keyed = count && keep && (plan.column == "a.size" || plan.column == "a.msg_date");
  std::vector<std::vector<std::optional<std::int64_t>>> keys(static_cast<std::size_t>(parts));
  std::vector<char> exact(static_cast<std::size_t>(parts), keyed);
  auto run = snapshot.run(parts, [&](int part, Connection& c) -> util::Result<void> {
    const auto k = static_cast<std::size_t>(part);
    auto st = Statement::prepare(c, sql);
    if (!st) return util::fail(st.error());
    if (auto b = bind_filter(*st, plan); !b) return b;
    if (auto b = st->bind(7, (*ranges)[k].first); !b) return b;
    if (auto b = st->bind(8, (*ranges)[k].last); !b) return b;
    if (trigrams)
      if (auto b = st->bind(9, *trigrams); !b) return b;
    for (;;) {
      auto more = st->step();
      if (!more) return util::fail(more.error());
      if (!*more) return {};
      RowReader r(*st);
      if (auto id = r.opt_i64(2)) {
        kept[k].push_back(*id);
        const int type = sqlite3_column_type(st->raw(), 1);
        if (exact[k] && type == SQLITE_INTEGER) keys[k].push_back(sqlite3_column_int64(st->raw(), 1));
        if (exact[k] && type == SQLITE_NULL) keys[k].push_back(std::nullopt);
        if (type != SQLITE_INTEGER && type != SQLITE_NULL) exact[k] = false;
      } else {
        totals[k] = MatchTotals{r.i64(0), r.i64(1)};
      }
      if (r.error()) return util::fail(*r.error());
    }
  });
  if (!run) return util::fail(run.error());

  PassResult out;
  if (count) {
    MatchTotals sum;
    for (const auto& t : totals)
      if (!add(sum, t)) return util::fail("integer overflow");
    out.totals = sum;
  }
  for (const auto& k : kept) out.candidates.insert(out.candidates.end(), k.begin(), k.end());
  out.keyed = keyed && std::all_of(exact.begin(), exact.end(), [](char e) { return e; });
  if (out.keyed)
    for (const auto& k : keys) out.keys.insert(out.keys.end(), k.begin(), k.end());
  return out;
}

util::Result<std::vector<std::int64_t>> page_among(Connection& conn, const SearchPlan& plan,
                                                   const PassResult& found) {
  const auto& candidates = found.candidates;
  if (found.keyed) {
    // Integers and NULLs only (NULL before every integer, as SQLite orders them), then the id: the
    // first rows of the passes are merged here without looking a row up again.
    std::vector<std::size_t> at(candidates.size());
    for (std::size_t i = 0; i < at.size(); ++i) at[i] = i;
    const bool desc = plan.q.desc;
    auto before = [&](std::size_t x, std::size_t y) {
      const auto& kx = found.keys[x];
      const auto& ky = found.keys[y];
      if (kx != ky) return desc ? ky < kx : kx < ky;  // std::nullopt is less than every value
      return candidates[x] < candidates[y];
    };
    const auto from_row =
        static_cast<std::size_t>(std::min<std::int64_t>(plan.offset, static_cast<std::int64_t>(at.size())));
    const auto to_row = static_cast<std::size_t>(
        std::min<std::int64_t>(plan.offset + plan.limit, static_cast<std::int64_t>(at.size())));
    std::partial_sort(at.begin(), at.begin() + static_cast<std::ptrdiff_t>(to_row), at.end(), before);
    std::vector<std::int64_t> out;
    for (std::size_t i = from_row; i < to_row; ++i) out.push_back(candidates[at[i]]);
    return out;
  }
  util::Json list = util::Json::array();
  for (std::int64_t id : candidates) list.push_back(id);
  // Each id comes from one pass only (their ranges do not meet): a join on the list looks each up
  // once, without first building an index of the list as IN would.
  auto st = Statement::prepare(conn, "SELECT a.id FROM json_each(?1) j CROSS JOIN " + from(plan).substr(5) +
                                         (plan.by_label() ? "AND " : "WHERE ") + "a.id = j.value ORDER BY " +
                                         plan.order() + " LIMIT ?2 OFFSET ?3");
  if (!st) return util::fail(st.error());
  if (auto b = st->bind_all(list.dump(), plan.limit, plan.offset); !b) return util::fail(b.error());
  return ids(*st);
}

}  // namespace db
