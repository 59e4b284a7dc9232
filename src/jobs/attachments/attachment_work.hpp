#pragma once
// The work list of an attachment run: accounts by id, folders by raw name, messages by UID, each
// message with its chosen attachments in the order of the ids.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "db/records.hpp"

namespace jobs {

using MessageWork = std::vector<db::AttachmentItem>;
using FolderWork = std::map<std::uint32_t, MessageWork>;
using AccountWork = std::map<std::string, FolderWork>;
using WorkList = std::map<std::string, AccountWork>;

WorkList work_list(const std::vector<db::AttachmentItem>& items);

std::uint64_t message_count(const AccountWork& account);
std::uint64_t message_count(const WorkList& work);

}  // namespace jobs
