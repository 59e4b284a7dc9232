#pragma once
// The MX hosts of a domain, through the system's resolver configuration.
#include <string>
#include <vector>

namespace autodetect {

// Sorted by preference, then by host text byte by byte; trailing dots removed, case kept.
// Empty on any failure (no resolver, no such domain, no records, time-out).
std::vector<std::string> lookup_mx(const std::string& domain);

}  // namespace autodetect
