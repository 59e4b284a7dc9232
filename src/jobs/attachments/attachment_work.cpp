/*
 * Groups attachments by account, folder and UID, and counts the distinct messages in that
 * grouping.
 */
#include "jobs/attachments/attachment_work.hpp"

namespace jobs {

WorkList work_list(const std::vector<db::AttachmentItem>& items) {
  WorkList work;
  // Missing levels are created on first use, so every message entry holds at least one attachment.
  for (const auto& a : items) work[a.account_id][a.folder][a.uid].push_back(a);
  return work;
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
