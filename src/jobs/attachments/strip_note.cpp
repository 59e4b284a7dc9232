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

std::string strip_note(std::string_view filename, std::int64_t size, std::string_view date,
                       std::string_view copy) {
  return fmt::format(
      "[Pentrove Molvara] Anexo \"{}\" ({}) removido em {} para libertar espaço. Cópia guardada em: {}",
      filename, human_size(size), date, copy);
}

}  // namespace jobs
