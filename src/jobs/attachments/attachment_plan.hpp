#pragma once
// What an attachment action would do, answered from the index alone.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "db/connection.hpp"
#include "db/records.hpp"
#include "jobs/attachments/attachment_action.hpp"
#include "util/error.hpp"
#include "util/json.hpp"

namespace jobs {

struct Plan {
  AttachmentAction action = AttachmentAction::save;
  std::uint64_t attachments = 0;
  std::uint64_t messages = 0;
  std::int64_t size = 0;
  bool frees_server = false;
  std::vector<std::string> accounts;  // labels, by their bytes
  std::string backup_dir;
  std::optional<std::string> destination;
  std::vector<std::string> warnings;
  std::vector<db::AttachmentItem> sample;  // the 12 largest, raw folder names until decoded
};

// {"action","attachments","messages","size","freesServer","accounts","backupDir","destination",
// "warnings","sample"}, in this order; destination null when none.
util::Json to_json(const Plan& p);

inline constexpr const char* kNoAttachment = "nenhum anexo selecionado";
inline constexpr const char* kChooseDestination = "escolha a pasta de destino";

// The ids without repeats, first occurrence kept: one id twice would ask to cut one part twice.
std::vector<std::int64_t> unique_ids(const std::vector<std::int64_t>& ids);

// Reads the attachments of the ids (repeats dropped) and builds the plan; the sample's folders
// stay raw. Fails with kNoAttachment when none exists, kChooseDestination for a save without one.
util::Result<Plan> plan_attachments(db::Connection& conn, const std::vector<std::int64_t>& ids,
                                    AttachmentAction action, const std::optional<std::string>& destination,
                                    const std::string& backup_dir);

}  // namespace jobs
