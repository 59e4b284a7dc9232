#pragma once
// The work list of an attachment run: accounts by id, folders by raw name, messages by UID, each
// message with its chosen attachments in the order of the ids.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "db/connection.hpp"
#include "db/records.hpp"
#include "util/error.hpp"

namespace jobs {

using MessageWork = std::vector<db::AttachmentItem>;
using FolderWork = std::map<std::uint32_t, MessageWork>;
using AccountWork = std::map<std::string, FolderWork>;
using WorkList = std::map<std::string, AccountWork>;

WorkList work_list(const std::vector<db::AttachmentItem>& items);

// The RFC822.SIZE the index holds for each message of a folder, by UID.
util::Result<std::map<std::uint32_t, std::uint32_t>> indexed_sizes(db::Connection& conn,
                                                                   const std::string& account_id,
                                                                   const std::string& folder);
std::uint64_t message_count(const AccountWork& account);
std::uint64_t message_count(const WorkList& work);

}  // namespace jobs
