#include "jobs/attachments/attachment_work.hpp"

#include <utility>

#include "db/statement.hpp"

namespace jobs {

WorkList work_list(const std::vector<db::AttachmentItem>& items) {
  WorkList work;
  for (const auto& a : items) work[a.account_id][a.folder][a.uid].push_back(a);
  return work;
}

util::Result<std::map<std::uint32_t, std::uint32_t>> indexed_sizes(db::Connection& conn,
                                                                   const std::string& account_id,
                                                                   const std::string& folder) {
  auto rows = db::query<std::pair<std::uint32_t, std::uint32_t>>(
      conn, "SELECT uid, size FROM messages WHERE account_id=?1 AND folder=?2",
      [](db::RowReader& r) { return std::pair(r.u32(0), r.u32(1)); }, account_id, folder);
  if (!rows) return util::fail(rows.error());
  return std::map<std::uint32_t, std::uint32_t>(rows->begin(), rows->end());
}

std::uint64_t message_count(const AccountWork& account) {
  std::uint64_t n = 0;
  for (const auto& [folder, messages] : account) n += messages.size();
  return n;
}

std::uint64_t message_count(const WorkList& work) {
  std::uint64_t n = 0;
  for (const auto& [id, account] : work) n += message_count(account);
  return n;
}

}  // namespace jobs
