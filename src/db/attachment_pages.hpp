#pragma once
// The statements of the attachment search. Each attachment row carries its message's columns and
// whether it is listed (kept_totals.hpp), so the filter and the order run on the attachment rows
// alone: a page is a walk along the index of its order, a walk group by group for the orders with
// few distinct values, or, under a filter, parallel passes over rowid ranges whose first rows one
// more statement puts in order.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "db/attachment_search.hpp"
#include "db/connection.hpp"
#include "db/readers.hpp"
#include "util/error.hpp"

namespace db {

// What the statements of one search are made of.
struct SearchPlan {
  const AttachmentQuery& q;
  std::optional<std::string> pattern;  // LIKE pattern of the search, or none
  std::string column;                  // ORDER BY column on the attachment rows
  bool check_listed = true;            // some attachment is not listed: each row is checked
  std::int64_t limit = 0;              // clamped
  std::int64_t offset = 0;             // clamped
  bool by_label() const { return column == "ac.label"; }
  std::string order() const { return column + (q.desc ? " DESC" : " ASC") + ", a.id"; }
};

struct MatchTotals {
  std::int64_t count = 0;
  std::int64_t size = 0;
};

// The number and bytes of the matches from the kept totals, when the filter asks nothing of the
// message (no search text, no date) nor of the size; none otherwise.
util::Result<std::optional<MatchTotals>> kept_match_totals(Connection& conn, const SearchPlan& plan);

// How many attachments are not listed (their message or account row is missing).
util::Result<std::int64_t> unlisted(Connection& conn);

// The ids of the page in one statement: with `filtered`, under the whole filter; without, under
// the inline condition alone (for a search that filters nothing else).
util::Result<std::vector<std::int64_t>> page_in_one(Connection& conn, const SearchPlan& plan, bool filtered);

// The page of a filtered search from the first rows in the page's order along its index: when
// they hold the whole page (up to offset+limit matches), it is the page; none otherwise, and for the
// orders that are not the index's own (by account label, or walking it backwards).
inline constexpr std::int64_t kWalkedPerRow = 20;
util::Result<std::optional<std::vector<std::int64_t>>> page_from_first_rows(Connection& conn,
                                                                            const SearchPlan& plan);

// The page of an unfiltered search in an order of few distinct values (type, folder, account
// label): the values in order with their counts from the kept totals, then the rows of the values
// the page falls in, each in id order.
util::Result<std::vector<std::int64_t>> page_by_groups(Connection& conn, const SearchPlan& plan);

struct PassResult {
  std::optional<MatchTotals> totals;  // when counted
  std::vector<std::int64_t> candidates;
  // With `keyed`, the sort value of each candidate (every one an integer or NULL): the page is
  // ordered on them alone.
  bool keyed = false;
  std::vector<std::optional<std::int64_t>> keys;
};
// One pass per rowid range on the snapshot's connections, each counting its matches (when `count`)
// and keeping the ids of its first offset+limit (when `keep`): the page is among those.
util::Result<PassResult> passes(Snapshot& snapshot, const SearchPlan& plan, bool count, bool keep);

// The ids of the page among the passes' candidates, in the page's order.
util::Result<std::vector<std::int64_t>> page_among(Connection& conn, const SearchPlan& plan,
                                                   const PassResult& found);

}  // namespace db
