#pragma once
// The note a stripped message shows in the place of each removed attachment.
#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>

namespace jobs {

// The local date and time as "%d/%m/%Y %H:%M".
std::string note_date(std::time_t now);

// [Pentrove Molvara] Anexo "<filename>" (<size>) removido em <date> para libertar espaço. Cópia
// guardada em: <copy>
std::string strip_note(std::string_view filename, std::int64_t size, std::string_view date,
                       std::string_view copy);

// The note for the file `filename` of `size` bytes that `text` holds, as strip_note makes one of any
// date and copy, up to the end of its line; none when `text` holds none.
std::optional<std::string_view> note_in(std::string_view text, std::string_view filename, std::int64_t size);

}  // namespace jobs
