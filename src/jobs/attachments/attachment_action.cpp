/*
 * Converts an attachment action to and from its word, and to its log code, which the enum value
 * indexes directly.
 */
#include "jobs/attachments/attachment_action.hpp"

#include "db/ops_log.hpp"

namespace jobs {

std::string_view action_text(AttachmentAction a) { return kAttachmentActions.word(a); }

std::optional<AttachmentAction> action_from_text(std::string_view text) {
  return kAttachmentActions.parse(text);
}

const char* log_code(AttachmentAction a) { return db::action::kByAttachmentAction[static_cast<int>(a)]; }

}  // namespace jobs
