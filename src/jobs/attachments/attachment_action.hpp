#pragma once
// What an attachment plan, run or strip rule does with the chosen attachments.
#include <optional>
#include <string_view>

#include "util/word_set.hpp"

namespace jobs {

// Declared in this order; the log codes of db::action::kByAttachmentAction follow it.
enum class AttachmentAction { save, strip, trash_message };
inline constexpr util::WordSet<AttachmentAction, 3> kAttachmentActions{{"save", "strip", "trash_message"}};

std::string_view action_text(AttachmentAction a);  // its word in kAttachmentActions
std::optional<AttachmentAction> action_from_text(std::string_view text);
const char* log_code(AttachmentAction a);  // "salvar-anexos", "remover-anexos", "e-mail-para-lixo"

}  // namespace jobs
