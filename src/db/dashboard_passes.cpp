/*
 * Computes message and attachment totals from the rows themselves, split into rowid ranges that
 * run as separate tasks. dashboard_passes() cuts both tables into ranges, gives each task a result
 * slot of its own and merges the slots once all tasks are done, so tasks share no totals while
 * they run. The adders return false when a sum cannot be made, and a merge that fails this way
 * ends the call with the overflow error.
 */
#include "db/dashboard_passes.hpp"

#include <algorithm>

#include "db/dashboard.hpp"
#include "db/file_kind.hpp"
#include "db/statement.hpp"
#include "db/utc_year.hpp"

namespace db {

namespace {

// An empty `m` takes the first value, so no marker date is needed: 50, 20, 70 leave 20.
void keep_min(std::optional<std::int64_t>& m, std::int64_t v) {
  if (!m || v < *m) m = v;
}
void keep_max(std::optional<std::int64_t>& m, std::int64_t v) {
  if (!m || v > *m) m = v;
}

// Stops at the first sum that fails, with the earlier fields already raised, so `y` is of no use
// after a false.
bool add_year(YearTotals& y, const YearTotals& v) {
  return add_checked(y.messages, v.messages) && add_checked(y.size, v.size) &&
         add_checked(y.att_size, v.att_size);
}

bool add_tally(Tally& t, const Tally& v) {
  return add_checked(t.count, v.count) && add_checked(t.size, v.size);
}

// NOT INDEXED: each part reads its own rowid range; an index on the account would make every part
// walk all of that account's rows.
util::Result<void> read_messages(Connection& conn, const std::string& p,
                                 const std::optional<std::string>& account, const RowidRange& range,
                                 MessageTotals& t) {
  // ?1 is the account, ?2 and ?3 the ends of the range. BETWEEN includes both ends, so ranges that
  // touched would count a row twice.
  const std::string sql =
      "SELECT size, att_count>0, date, from_addr, att_size, folder FROM messages NOT INDEXED WHERE " + p +
      " AND rowid BETWEEN ?2 AND ?3";
  // A column error stays in `r` and the callback returns true for it; false is kept for a sum that
  // failed.
  return tally_rows(conn, sql, account, range, [&](RowReader& r) {
    const std::int64_t size = r.i64(0), att_size = r.i64(4);
    const bool has_att = r.i64(1) != 0;
    const auto date = r.opt_i64(2);
    bool ok = add_checked(t.count, 1) && add_checked(t.size, size) && add_checked(t.with_att, has_att);
    // A message without a date still counts in the totals and its folder, but in no year and in
    // neither end of the date range.
    if (date) {
      keep_min(t.oldest, *date);
      keep_max(t.newest, *date);
      const auto year = utc_year(*date);
      // A date outside SQLite's calendar has no year there either: the totals cannot be read.
      if (!year) r.fail_with(util::Error("Invalid column type Null at index: 0, name: y"));
      if (r.error()) return true;
      ok = ok && add_year(t.years[*year], YearTotals{1, size, att_size});
    }
    // Senders are tallied by attachment size, not message size. Three messages from one address,
    // with attachments of 10 and 5 and one with none, give a count of 2 and a size of 15.
    if (has_att) {
      const auto from = r.opt_text_view(3);
      if (r.error()) return true;
      ok = ok && (from ? t.senders.add(*from, att_size) : add_tally(t.no_sender, Tally{1, att_size}));
    }
    const auto folder = r.text_view(5);
    // Also catches an unreadable size from the top of the callback, which was added before any
    // check.
    if (r.error()) return true;
    return ok && t.folders.add(folder, size);
  });
}

util::Result<void> read_attachments(Connection& conn, const std::string& p,
                                    const std::optional<std::string>& account, const RowidRange& range,
                                    AttachmentTotals& t) {
  const std::string sql =
      "SELECT filename, mime, size FROM attachments NOT INDEXED WHERE " + p + " AND rowid BETWEEN ?2 AND ?3";
  // One buffer serves all rows of the part, so its memory can be reused from row to row.
  std::string kind;
  return tally_rows(conn, sql, account, range, [&](RowReader& r) {
    const auto filename = r.text_view(0), mime = r.text_view(1);
    const std::int64_t size = r.i64(2);
    // Checked before the names are classified, so a row that could not be read adds nothing.
    if (r.error()) return true;
    file_kind_into(filename, mime, kind);
    return add_checked(t.count, 1) && add_checked(t.size, size) && t.kinds.add(kind, size);
  });
}

// A part without dated messages leaves the ends as they are. After a false, `into` is partly
// merged and has to be dropped.
bool merge(MessageTotals& into, const MessageTotals& part) {
  if (part.oldest) keep_min(into.oldest, *part.oldest);
  if (part.newest) keep_max(into.newest, *part.newest);
  // A year not yet in `into` starts from zeros, so one found in a single part carries over
  // unchanged.
  for (const auto& [year, y] : part.years)
    if (!add_year(into.years[year], y)) return false;
  return add_checked(into.count, part.count) && add_checked(into.size, part.size) &&
         add_checked(into.with_att, part.with_att) && into.senders.merge(part.senders) &&
         add_tally(into.no_sender, part.no_sender) && into.folders.merge(part.folders);
}

bool merge(AttachmentTotals& into, const AttachmentTotals& part) {
  return add_checked(into.count, part.count) && add_checked(into.size, part.size) &&
         into.kinds.merge(part.kinds);
}

}  // namespace

util::Result<DashboardPasses> dashboard_passes(Connection& conn, Readers& readers,
                                               const std::optional<std::string>& account) {
  const int parts = readers.parts();
  // Each table gets its own ranges, as their rowids are unrelated. There must be one range per
  // part, since the tasks index them by part number.
  auto message_ranges = rowid_ranges(conn, "messages", parts);
  if (!message_ranges) return util::fail(message_ranges.error());
  auto attachment_ranges = rowid_ranges(conn, "attachments", parts);
  if (!attachment_ranges) return util::fail(attachment_ranges.error());

  const std::string p = account_filter(account, "account_id");
  // Sized before the tasks start: they write through references to their slots, which a growing
  // vector would invalidate.
  std::vector<MessageTotals> messages(static_cast<std::size_t>(parts));
  std::vector<AttachmentTotals> attachments(static_cast<std::size_t>(parts));
  // The first half of the tasks reads messages, the second attachments. With 4 parts, task 2 reads
  // message range 2 and task 6 reads attachment range 6 % 4 = 2.
  auto run = readers.run(conn, 2 * parts, [&](int task, Connection& c) -> util::Result<void> {
    const auto k = static_cast<std::size_t>(task % parts);
    if (task < parts) return read_messages(c, p, account, (*message_ranges)[k], messages[k]);
    return read_attachments(c, p, account, (*attachment_ranges)[k], attachments[k]);
  });
  // Tested before merging, since a failed task leaves its slot incomplete.
  if (!run) return util::fail(run.error());

  DashboardPasses out;
  for (const auto& m : messages)
    if (!merge(out.messages, m)) return util::fail(overflow_error());
  for (const auto& a : attachments)
    if (!merge(out.attachments, a)) return util::fail(overflow_error());
  return out;
}

}  // namespace db
