#pragma once
// Mail for the destructive jobs' runs: a dated message with a Message-ID, a text part and one
// real attachment (valid base64, wrapped at 76), so that every job has something to take.
#include <cstddef>
#include <string>

namespace fault_run {

// Message `i` (its number in the Message-ID, the subject and the attachment's name and bytes),
// with an attachment of `attachment_bytes` bytes.
std::string mail_with_attachment(int i, std::size_t attachment_bytes = 3000);

}  // namespace fault_run
