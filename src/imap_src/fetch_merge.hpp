#pragma once
// The FETCH responses of one reply as one entry per UID asked. A server may split a message's
// items over several responses, add responses for messages nobody asked about (flag changes made
// elsewhere), and send some without a UID at all.
#include <cstdint>
#include <span>
#include <vector>

#include "imap_src/reply.hpp"

namespace imap_src {

// One FetchMessage per UID of `asked` that the reply has data for, in the order the UIDs first
// appear: a UID's responses merged (an item given twice: the later one; body sections added), a
// response without UID joined to the UID its sequence number carries elsewhere in the reply, and
// every other response dropped. The views still point into the Reply's buffer.
std::vector<FetchMessage> merge_fetch(std::vector<FetchMessage> fetch, std::span<const std::uint32_t> asked);

}  // namespace imap_src
