#include "db/attachment_search.hpp"

#include <algorithm>
#include <iterator>
#include <limits>
#include <unordered_map>

#include "db/attachment_matches.hpp"
#include "db/messages.hpp"
#include "db/statement.hpp"
#include "db/tally.hpp"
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

}  // namespace

std::optional<std::string> search_pattern(const std::optional<std::string>& search) {
  if (!search) return std::nullopt;
  auto t = trim_white_space(*search);
  if (t.empty()) return std::nullopt;
  return "%" + std::string(t) + "%";
}

// The matches are read in rowid ranges spread over the readers, each part counting its matches and
// keeping the first offset+limit of them in the page's order (the sort column as ORDER BY compares
// it, ties by ascending id; see attachment_matches.cpp). The page is then taken from all parts'
// kept rows together and read by id. The lock is held throughout, so the count and the page see
// the same index.
util::Result<AttachmentPage> query_attachments(Connection& conn, Readers& readers, const AttachmentQuery& q) {
  const auto pattern = search_pattern(q.search);
  const int parts = readers.parts();
  auto ranges = rowid_ranges(conn, "attachments", parts);
  if (!ranges) return util::fail(ranges.error());

  const std::int64_t limit = std::clamp<std::int64_t>(q.limit, 1, 1000);
  const std::int64_t offset = std::max<std::int64_t>(q.offset, 0);
  const std::int64_t keep = std::min(offset, std::numeric_limits<std::int64_t>::max() - limit) + limit;
  const SortKey key = sort_key(q.sort);
  const SortFrom from = key.column == "ac.label"       ? SortFrom::label
                        : key.column.starts_with("m.") ? SortFrom::message
                                                       : SortFrom::attachment;
  if (pattern && pattern->size() > kMaxLikePattern) return util::fail("LIKE or GLOB pattern too complex");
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

  // Only a column name of the fixed table above enters the statements; every caller value is bound.
  const PartQuery pq{q, pattern, labels, from, key.column, Order{key.nocase, q.desc}, keep};
  std::vector<PartResult> results(static_cast<std::size_t>(parts));
  auto run = readers.run(conn, parts, [&](int part, Connection& c) {
    const auto k = static_cast<std::size_t>(part);
    return read_part(c, pq, (*ranges)[k], results[k]);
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
  const auto last =
      all.begin() + std::min<std::int64_t>(offset + limit, static_cast<std::int64_t>(all.size()));
  std::nth_element(all.begin(), first, all.end(), pq.order);
  std::partial_sort(first, last, all.end(), pq.order);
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
