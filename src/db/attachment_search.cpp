#include "db/attachment_search.hpp"

#include <algorithm>
#include <iterator>
#include <unordered_map>
#include <limits>

#include "db/messages.hpp"
#include "db/statement.hpp"
#include "db/tally.hpp"
#include "db/value_order.hpp"
#include "util/json_read.hpp"
#include "util/mutf7.hpp"

namespace db {

util::Result<AttachmentQuery> attachment_query_from_json(const util::Json& j) {
  util::RecordReader r(j, "struct AttachmentQuery");
  AttachmentQuery q;
  q.account = r.opt_text("account");
  q.search = r.opt_text("search");
  q.folder = r.opt_text("folder");
  q.min_size = r.opt_i64("minSize");
  q.before = r.opt_i64("before");
  q.include_inline = r.boolean("includeInline");
  q.sort = r.text("sort");
  q.desc = r.boolean("desc");
  q.offset = r.i64("offset");
  q.limit = r.i64("limit");
  return r.finish(std::move(q));
}

util::Json to_json(const AttachmentPage& p) {
  return util::Json{{"total", p.total}, {"totalSize", p.total_size}, {"items", to_json_list(p.items)}};
}

SortKey sort_key(std::string_view sort) {
  if (sort == "email") return {"ac.label", false};  // read from the account labels, below
  if (sort == "sender") return {"m.from_addr", false};
  if (sort == "subject") return {"m.subject", true};
  if (sort == "filename") return {"a.filename", true};
  if (sort == "path") return {"a.folder", false};
  if (sort == "date") return {"m.date", false};
  if (sort == "type") return {"a.mime", false};
  return {"a.size", false};
}

namespace {

// Decodes one UTF-8 sequence at `i` (advancing it); invalid bytes count as one non-space unit.
std::uint32_t next_code_point(std::string_view s, std::size_t& i) {
  auto b = static_cast<unsigned char>(s[i]);
  int len = b < 0x80 ? 1 : (b >> 5) == 0x6 ? 2 : (b >> 4) == 0xE ? 3 : (b >> 3) == 0x1E ? 4 : 1;
  if (i + len > s.size()) len = 1;
  std::uint32_t cp = len == 1 ? b : b & (0xFF >> (len + 1));
  for (int k = 1; k < len; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
  i += len;
  return cp;
}

// The Unicode White_Space property.
bool is_white_space(std::uint32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

std::string_view trim_white_space(std::string_view s) {
  std::size_t begin = 0, end = 0, i = 0;
  bool seen = false;
  while (i < s.size()) {
    std::size_t at = i;
    if (!is_white_space(next_code_point(s, i))) {
      if (!seen) begin = at;
      seen = true;
      end = i;
    }
  }
  return seen ? s.substr(begin, end - begin) : std::string_view{};
}

constexpr const char* kRange = "\n          AND a.rowid BETWEEN ?7 AND ?8";

constexpr const char* kFilter =
    "WHERE (?1 IS NULL OR a.account_id=?1)\n"
    "          AND (?2 IS NULL OR a.filename LIKE ?2 OR m.subject LIKE ?2 OR m.from_addr LIKE ?2 OR "
    "m.from_name LIKE ?2)\n"
    "          AND (?3 IS NULL OR a.folder=?3)\n"
    "          AND (?4 IS NULL OR a.size>=?4)\n"
    "          AND (?5 IS NULL OR m.date<?5)\n"
    "          AND (?6 OR a.inline=0)";

// NOT INDEXED: each part reads its own range of a.rowid; an index picked for the filter would make
// every part walk rows outside it. The join on the accounts is made in memory from their few rows
// (an attachment of an account that has no row is not a match): in SQL it cost a search per row.
constexpr const char* kFrom =
    "FROM attachments a NOT INDEXED\n"
    "             JOIN messages m ON m.account_id=a.account_id AND m.folder=a.folder AND m.uid=a.uid";

using Labels = std::unordered_map<std::string, std::string, TextHash, std::equal_to<>>;

util::Result<void> bind_filter(Statement& st, const AttachmentQuery& q, const std::optional<std::string>& pattern,
                               const RowidRange& range) {
  return st.bind_all(q.account, pattern, q.folder, q.min_size, q.before, q.include_inline, range.first,
                     range.last);
}

// A match with its sort value, ordered as ORDER BY <column> <direction>, a.id would order it.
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

// One part's matches: their number and bytes, and the first `keep` of them in the page's order,
// held as a heap whose top is the last of those kept.
struct PartResult {
  Tally total;
  std::vector<Ranked> best;
};

util::Result<void> read_part(Connection& conn, const std::string& sql, const AttachmentQuery& q,
                             const std::optional<std::string>& pattern, const RowidRange& range, const Labels& labels,
                             bool by_label, const Order& order, std::int64_t keep, PartResult& out) {
  auto st = Statement::prepare(conn, sql);
  if (!st) return util::fail(st.error());
  if (auto b = bind_filter(*st, q, pattern, range); !b) return b;
  for (;;) {
    auto more = st->step();
    if (!more) return util::fail(more.error());
    if (!*more) return {};
    RowReader r(*st);
    const auto account = r.text_view(2);
    if (r.error()) return util::fail(*r.error());
    const auto label = labels.find(account);
    if (label == labels.end()) continue;
    Ranked row{by_label ? SortValue{.rank = 2, .bytes = label->second} : sort_value(st->raw(), 3), r.i64(0)};
    const std::int64_t size = r.i64(1);
    if (r.error()) return util::fail(*r.error());
    if (!add_checked(out.total.count, 1) || !add_checked(out.total.size, size)) return util::fail(overflow_error());
    if (static_cast<std::int64_t>(out.best.size()) < keep) {
      out.best.push_back(std::move(row));
      std::push_heap(out.best.begin(), out.best.end(), order);
    } else if (order(row, out.best.front())) {
      std::pop_heap(out.best.begin(), out.best.end(), order);
      out.best.back() = std::move(row);
      std::push_heap(out.best.begin(), out.best.end(), order);
    }
  }
}

}  // namespace

std::optional<std::string> search_pattern(const std::optional<std::string>& search) {
  if (!search) return std::nullopt;
  auto t = trim_white_space(*search);
  if (t.empty()) return std::nullopt;
  return "%" + std::string(t) + "%";
}

// The matches are read in rowid ranges spread over the readers, each part counting its matches and
// keeping the first offset+limit of them in the page's order (the sort column as ORDER BY compares
// it, ties by ascending id). The page is then taken from all parts' kept rows together and read
// by id. The lock is held throughout, so the count and the page see the same index.
util::Result<AttachmentPage> query_attachments(Connection& conn, Readers& readers, const AttachmentQuery& q) {
  const auto pattern = search_pattern(q.search);
  const int parts = readers.parts();
  auto ranges = rowid_ranges(conn, "attachments", parts);
  if (!ranges) return util::fail(ranges.error());

  const std::int64_t limit = std::clamp<std::int64_t>(q.limit, 1, 1000);
  const std::int64_t offset = std::max<std::int64_t>(q.offset, 0);
  const std::int64_t keep = std::min(offset, std::numeric_limits<std::int64_t>::max() - limit) + limit;
  const SortKey key = sort_key(q.sort);
  const bool by_label = key.column == "ac.label";
  const Order order{key.nocase, q.desc};
  // Every caller value is bound; the text holds only a column of the fixed table above.
  const std::string sql = "SELECT a.id, a.size, a.account_id, " +
                          std::string(by_label ? "NULL" : key.column) + " " + kFrom + " " + kFilter + kRange;
  Labels labels;
  {
    auto st = Statement::prepare(conn, "SELECT id, label FROM accounts");
    if (!st) return util::fail(st.error());
    auto rows = collect<std::pair<std::string, std::string>>(*st, [](RowReader& r) {
      auto id = r.text(0);
      return std::pair(std::move(id), r.text(1));
    });
    if (!rows) return util::fail(rows.error());
    for (auto& [id, label] : *rows) labels.emplace(std::move(id), std::move(label));
  }

  std::vector<PartResult> results(static_cast<std::size_t>(parts));
  auto run = readers.run(conn, parts, [&](int part, Connection& c) {
    const auto k = static_cast<std::size_t>(part);
    return read_part(c, sql, q, pattern, (*ranges)[k], labels, by_label, order, keep, results[k]);
  });
  if (!run) return util::fail(run.error());

  AttachmentPage page;
  std::vector<Ranked> all;
  for (auto& part : results) {
    if (!add_checked(page.total, part.total.count) || !add_checked(page.total_size, part.total.size))
      return util::fail(overflow_error());
    std::move(part.best.begin(), part.best.end(), std::back_inserter(all));
  }
  if (offset >= static_cast<std::int64_t>(all.size())) return page;
  const auto first = all.begin() + offset;
  const auto last = all.begin() + std::min<std::int64_t>(offset + limit, static_cast<std::int64_t>(all.size()));
  std::nth_element(all.begin(), first, all.end(), order);
  std::partial_sort(first, last, all.end(), order);
  std::vector<std::int64_t> ids;
  for (auto it = first; it != last; ++it) ids.push_back(it->id);
  auto items = attachments_by_ids(conn, ids);
  if (!items) return util::fail(items.error());
  page.items = std::move(*items);
  return page;
}

void with_display_folders(AttachmentPage& page) {
  for (auto& it : page.items) it.folder = util::decode_mutf7(it.folder);
}

}  // namespace db
