#pragma once
// Display form of IMAP modified UTF-7 mailbox names.
#include <string>
#include <string_view>

namespace util {

// Decodes the "&...-" runs of a mailbox name for display. Never fails: a run it cannot decode
// stays as written, a missing "-" leaves the rest as written, broken UTF-16 becomes U+FFFD.
std::string decode_mutf7(std::string_view name);

}  // namespace util
