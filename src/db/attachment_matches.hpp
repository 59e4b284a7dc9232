#pragma once
// One part of the attachment search: the matches in one rowid range of the attachments, counted,
// with the first of them in the page's order.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "db/attachment_search.hpp"
#include "db/readers.hpp"
#include "db/tally.hpp"
#include "db/value_order.hpp"

namespace db {

// A match with its sort value, ordered as ORDER BY <column> <direction>, a.id orders it.
struct Ranked {
  SortValue value;
  std::int64_t id = 0;
};

struct Order {
  bool nocase = false;
  bool desc = false;
  bool operator()(const Ranked& x, const Ranked& y) const {
    int c = compare(x.value, y.value, nocase);
    if (desc) c = -c;
    return c != 0 ? c < 0 : x.id < y.id;
  }
};

// Account id to label.
using Labels = std::unordered_map<std::string, std::string, TextHash, std::equal_to<>>;

// Where the sort value of a match comes from.
enum class SortFrom { attachment, message, label };

struct PartQuery {
  const AttachmentQuery& q;
  const std::optional<std::string>& pattern;  // LIKE pattern of the search, or none
  const Labels& labels;
  SortFrom from;
  std::string_view column;  // the attachment or message column sorted by
  Order order;
  std::int64_t keep;  // offset + limit
};

// A part's matches: their number and bytes, and the first `keep` of them in the page's order, as
// a heap whose top is the last of those kept.
struct PartResult {
  Tally total;
  std::vector<Ranked> best;
};

// SQLite refuses longer LIKE patterns, with the text "LIKE or GLOB pattern too complex".
inline constexpr std::size_t kMaxLikePattern = 50000;

util::Result<void> read_part(Connection& conn, const PartQuery& pq, const RowidRange& range, PartResult& out);

}  // namespace db
