/*
 * Composes the one-line note about a removed attachment and finds such a note again in a text.
 * Writing and finding both start from note_lead, so a change to the wording there reaches the two
 * together. The search compares the fixed wording and leaves the date and the copy's path free.
 */
#include "jobs/attachments/strip_note.hpp"

#include <fmt/format.h>

#include "jobs/human_size.hpp"

namespace jobs {

std::string note_date(std::time_t now) {
  std::tm local{};
  localtime_r(&now, &local);
  char buf[32];
  std::strftime(buf, sizeof buf, "%d/%m/%Y %H:%M", &local);
  return buf;
}

namespace {

constexpr std::string_view kAfterDate = " para libertar espaço. Cópia guardada em: ";
// Two digits for day and month, four for the year, five for the time and the separators: 10 + 1 +
// 5.
constexpr std::size_t kDateSize = 16;  // "%d/%m/%Y %H:%M"

// The note up to its date.
std::string note_lead(std::string_view filename, std::int64_t size) {
  return fmt::format("[Pentrove Molvara] Anexo \"{}\" ({}) removido em ", filename, human_size(size));
}

}  // namespace

std::string strip_note(std::string_view filename, std::int64_t size, std::string_view date,
                       std::string_view copy) {
  return fmt::format("{}{}{}{}", note_lead(filename, size), date, kAfterDate, copy);
}

std::optional<std::string_view> note_in(std::string_view text, std::string_view filename, std::int64_t size) {
  const std::string lead = note_lead(filename, size);
  const std::size_t at = text.find(lead);
  if (at == std::string_view::npos) return std::nullopt;
  // Only the first occurrence of the lead is looked at, and its line must end in CR or LF to
  // count.
  const std::size_t end = text.find_first_of("\r\n", at);
  if (end == std::string_view::npos) return std::nullopt;
  const std::string_view line = text.substr(at, end - at);
  // The length is tested first because substr throws when its start lies past the end of the line.
  if (line.size() < lead.size() + kDateSize + kAfterDate.size() ||
      line.substr(lead.size() + kDateSize, kAfterDate.size()) != kAfterDate)
    return std::nullopt;
  return line;
}

}  // namespace jobs
