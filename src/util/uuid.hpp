#pragma once
// Fresh identifiers: of accounts, rules and the markers of replaced messages.
#include <string>

namespace util {

// A random version-4 UUID, lower-case and hyphenated. Throws when the system has no entropy.
std::string new_uuid();

}  // namespace util
