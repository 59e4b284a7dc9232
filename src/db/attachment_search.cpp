#include "db/attachment_search.hpp"

#include <algorithm>

#include "db/messages.hpp"
#include "db/statement.hpp"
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

std::string_view sort_column(std::string_view sort) {
  if (sort == "email") return "ac.label";
  if (sort == "sender") return "m.from_addr";
  if (sort == "subject") return "m.subject COLLATE NOCASE";
  if (sort == "filename") return "a.filename COLLATE NOCASE";
  if (sort == "path") return "a.folder";
  if (sort == "date") return "m.date";
  if (sort == "type") return "a.mime";
  return "a.size";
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

constexpr const char* kFilter =
    "WHERE (?1 IS NULL OR a.account_id=?1)\n"
    "          AND (?2 IS NULL OR a.filename LIKE ?2 OR m.subject LIKE ?2 OR m.from_addr LIKE ?2 OR "
    "m.from_name LIKE ?2)\n"
    "          AND (?3 IS NULL OR a.folder=?3)\n"
    "          AND (?4 IS NULL OR a.size>=?4)\n"
    "          AND (?5 IS NULL OR m.date<?5)\n"
    "          AND (?6 OR a.inline=0)";

constexpr const char* kCountHead =
    "SELECT COUNT(*), COALESCE(SUM(a.size),0) FROM attachments a\n"
    "             JOIN messages m ON m.account_id=a.account_id AND m.folder=a.folder AND m.uid=a.uid\n"
    "             JOIN accounts ac ON ac.id=a.account_id";

util::Result<void> bind_filter(Statement& st, const AttachmentQuery& q,
                               const std::optional<std::string>& pattern) {
  return st.bind_all(q.account, pattern, q.folder, q.min_size, q.before, q.include_inline);
}

}  // namespace

std::optional<std::string> search_pattern(const std::optional<std::string>& search) {
  if (!search) return std::nullopt;
  auto t = trim_white_space(*search);
  if (t.empty()) return std::nullopt;
  return "%" + std::string(t) + "%";
}

util::Result<AttachmentPage> query_attachments(Connection& conn, const AttachmentQuery& q) {
  const auto pattern = search_pattern(q.search);
  AttachmentPage page;

  auto count = Statement::prepare(conn, std::string(kCountHead) + " " + kFilter);
  if (!count) return util::fail(count.error());
  if (auto b = bind_filter(*count, q, pattern); !b) return util::fail(b.error());
  auto row = count->step();
  if (!row) return util::fail(row.error());
  if (*row) {
    RowReader r(*count);
    page.total = r.i64(0);
    page.total_size = r.i64(1);
    if (r.error()) return util::fail(*r.error());
  }

  // Only these two numbers enter the text; every caller value is bound.
  const std::int64_t limit = std::clamp<std::int64_t>(q.limit, 1, 1000);
  const std::int64_t offset = std::max<std::int64_t>(q.offset, 0);
  const std::string sql = std::string(SELECT_ITEMS) + " " + kFilter + " ORDER BY " +
                          std::string(sort_column(q.sort)) + " " + (q.desc ? "DESC" : "ASC") +
                          ", a.id LIMIT " + std::to_string(limit) + " OFFSET " + std::to_string(offset);
  auto st = Statement::prepare(conn, sql);
  if (!st) return util::fail(st.error());
  if (auto b = bind_filter(*st, q, pattern); !b) return util::fail(b.error());
  auto items = collect<AttachmentItem>(*st, map_item);
  if (!items) return util::fail(items.error());
  page.items = std::move(*items);
  return page;
}

void with_display_folders(AttachmentPage& page) {
  for (auto& it : page.items) it.folder = util::decode_mutf7(it.folder);
}

}  // namespace db
