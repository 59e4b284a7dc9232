#include "jobs/attachments/attachment_action.hpp"

#include "db/ops_log.hpp"

namespace jobs {
namespace {
constexpr std::string_view kTexts[] = {"save", "strip", "trash_message"};
}

std::string_view action_text(AttachmentAction a) { return kTexts[static_cast<int>(a)]; }

std::optional<AttachmentAction> action_from_text(std::string_view text) {
  for (int i = 0; i < 3; ++i)
    if (kTexts[i] == text) return static_cast<AttachmentAction>(i);
  return std::nullopt;
}

const char* log_code(AttachmentAction a) { return db::action::kByAttachmentAction[static_cast<int>(a)]; }

}  // namespace jobs
