#include "db/attachment_search.hpp"

#include <algorithm>
#include <iterator>
#include <limits>
#include <unordered_map>

#include "db/attachment_pages.hpp"
#include "db/kept_conversion.hpp"
#include "db/messages.hpp"
#include "db/order_indexes.hpp"
#include "db/statement.hpp"
#include "util/json_read.hpp"
#include "util/utf8.hpp"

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

namespace {
// Per sort key, in kAttachmentSorts' order: the index a page in that order walks and its ORDER BY
// column, which for some keys is the message's.
struct SortOrder {
  std::string_view index;
  std::string_view column;
  bool of_message;
};
constexpr SortOrder kSortOrders[] = {
    {"attachments_size", "a.size", false},
    {"attachments_by_date", "date", true},
    {"attachments_by_filename", "a.filename COLLATE NOCASE", false},
    {"attachments_by_sender", "from_addr", true},
    {"attachments_by_account", "ac.label", false},
    {"attachments_by_folder", "a.folder", false},
    {"attachments_by_subject", "subject COLLATE NOCASE", true},
    {"attachments_by_mime", "a.mime", false},
};
static_assert(std::size(kSortOrders) == kAttachmentSorts.words.size());

const SortOrder& sort_order(std::string_view sort) {
  return kSortOrders[static_cast<std::size_t>(kAttachmentSorts.parse(sort).value_or(AttachmentSort::Size))];
}

std::string order_index(std::string_view sort) { return std::string(sort_order(sort).index); }
}  // namespace

std::string sort_column(std::string_view sort, std::string_view message) {
  const SortOrder& order = sort_order(sort);
  return (order.of_message ? std::string(message) : std::string()) + std::string(order.column);
}

std::optional<std::string> search_pattern(const std::optional<std::string>& search) {
  if (!search) return std::nullopt;
  auto t = util::trim_white(*search);
  if (t.empty()) return std::nullopt;
  return "%" + std::string(t) + "%";
}

// Under a filter, offsets up to this many rows are taken from parallel passes, each keeping its
// first offset+limit ids; deeper pages are one statement (whose sort spills to a file, not memory).
constexpr std::int64_t kPassedRows = 2000;

// The count and the page come from one snapshot. The totals come from the kept totals where the
// filter allows, else from passes that count. A search that filters nothing walks the index of its
// order (or, for the orders of few distinct values, their groups); under a filter, or while that
// index is being built again, the page comes from passes or, deep, from one statement.
util::Result<AttachmentPage> query_attachments(Connection& conn, Readers& readers, const AttachmentQuery& q) {
  SearchPlan plan{q,
                  search_pattern(q.search),
                  sort_column(q.sort, "a.msg_"),
                  true,
                  std::clamp<std::int64_t>(q.limit, 1, 1000),
                  std::max<std::int64_t>(q.offset, 0)};
  if (plan.pattern && plan.pattern->size() > kMaxLikePattern)
    return util::fail("LIKE or GLOB pattern too complex");
  plan.offset = std::min(plan.offset, std::numeric_limits<std::int64_t>::max() - plan.limit);

  auto snapshot = readers.snapshot(conn);
  if (!snapshot) return util::fail(snapshot.error());
  Connection& one = snapshot->first();
  if (auto r = refuse_while_converting(one); !r) return util::fail(r.error());
  auto not_listed = unlisted(one);
  if (!not_listed) return util::fail(not_listed.error());
  plan.check_listed = *not_listed > 0;
  auto totals = kept_match_totals(one, plan);
  if (!totals) return util::fail(totals.error());

  auto indexed = has_order_index(one, order_index(q.sort));
  if (!indexed) return util::fail(indexed.error());
  const bool filtered = q.account || plan.pattern || q.folder || q.min_size || q.before || !*indexed;
  const bool grouped = plan.by_label() || plan.column == "a.mime" || plan.column == "a.folder";
  const bool passed = plan.offset + plan.limit <= kPassedRows;
  util::Result<std::vector<std::int64_t>> ids;
  if (!filtered) {
    ids = grouped ? page_by_groups(one, plan) : page_in_one(one, plan, false);
  } else {
    // A shallow page along the order's index when its first rows hold it; then the passes only count.
    std::optional<std::vector<std::int64_t>> first;
    if (passed && *indexed) {
      auto f = page_from_first_rows(one, plan);
      if (!f) return util::fail(f.error());
      first = std::move(*f);
    }
    const bool keep = passed && !first;
    if (keep || !*totals) {
      auto found = passes(*snapshot, plan, !*totals, keep);
      if (!found) return util::fail(found.error());
      if (found->totals) *totals = found->totals;
      if (keep) ids = page_among(one, plan, *found);
    }
    if (first) ids = std::move(*first);
    if (!passed) ids = page_in_one(one, plan, true);
  }
  if (!ids) return util::fail(ids.error());
  AttachmentPage page;
  page.total = (*totals)->count;
  page.total_size = (*totals)->size;
  auto items = attachments_by_ids(one, *ids);
  if (!items) return util::fail(items.error());
  page.items = std::move(*items);
  return page;
}

}  // namespace db
