#pragma once
// The Message-ID of a raw message, by the one rule the Trash records and the Trash purge share.
#include <optional>
#include <string>
#include <string_view>

namespace jobs {

// The last identifier of the last Message-ID header of the message's own header block, without
// the angle brackets at its ends; none when the message cannot be parsed or has no identifier.
std::optional<std::string> message_id_of(std::string_view raw);

}  // namespace jobs
