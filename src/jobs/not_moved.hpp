#pragma once
// The text of a message that a move to another folder did not take: the server's answer showed it
// was no longer in its folder (another mail program had filed it away or deleted it first).
#include <optional>
#include <string>

namespace jobs {

// With the path of the local copy that stays, when the job kept one.
std::string not_moved(const std::optional<std::string>& copy);

}  // namespace jobs
