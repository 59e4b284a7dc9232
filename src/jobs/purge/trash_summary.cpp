/*
 * Sums up the pending records without contacting the server: one pass counts them, adds their
 * sizes and gathers account labels, then the records themselves are sorted and cut down to the
 * sample.
 */
#include "jobs/purge/trash_summary.hpp"

#include <algorithm>
#include <set>

#include "db/accounts.hpp"
#include "db/trash.hpp"

namespace jobs {

namespace {
constexpr std::size_t kSample = 12;
}

util::Json to_json(const TrashSummary& s) {
  util::Json sample = util::Json::array();
  for (const auto& r : s.sample) sample.push_back(db::to_json(r));
  return util::Json{{"messages", s.messages}, {"size", s.size}, {"accounts", s.accounts}, {"sample", sample}};
}

util::Result<TrashSummary> trash_summary(db::Connection& conn, const std::optional<std::string>& account_id) {
  auto records = db::pending_trash(conn, account_id);
  if (!records) return util::fail(records.error());
  TrashSummary s;
  std::set<std::string> labels;
  // The records come grouped by account: each account is read once.
  const std::string* last = nullptr;
  for (const auto& r : *records) {
    // Records out of group order would only cost repeated reads, since the set keeps each label
    // once.
    if (!last || *last != r.account_id)
      if (auto account = db::get_account(conn, r.account_id)) labels.insert(account->label);
    // Points into the records, which stay in place until the loop ends.
    last = &r.account_id;
    ++s.messages;
    s.size += r.size;
  }
  s.accounts.assign(labels.begin(), labels.end());
  s.sample = std::move(*records);
  std::stable_sort(s.sample.begin(), s.sample.end(),
                   [](const db::TrashRecord& a, const db::TrashRecord& b) { return a.size > b.size; });
  // Cut only after sorting, so the largest stay; the totals above still cover every record.
  if (s.sample.size() > kSample) s.sample.resize(kSample);
  return s;
}

}  // namespace jobs
