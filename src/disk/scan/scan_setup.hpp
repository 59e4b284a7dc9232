#pragma once
// What the two scan commands hand to the scan: roots, exclusions, and the progress text.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "disk/mounts.hpp"

namespace disk {

// The cloud folders every scan leaves out, below the home folder; none when it is unknown.
std::vector<std::string> cloud_excludes(const std::optional<std::string>& home);

// The fixed exclusions of a whole-computer scan, then the cloud folders. Kernel and run-time
// folders are left out; "/home" is not: on this system it holds every user's files.
std::vector<std::string> computer_excludes(const std::optional<std::string>& home);

// The computer's root ("/") and, when asked, the external volumes that no other volume covers.
std::vector<std::string> computer_roots(bool include_external, const MountTable& table,
                                        const ComputerScope& scope = {});

// The size in a scan's progress text: whole megabytes below 1,000,000,000 bytes, else
// gigabytes with one decimal ("4 MB", "1000 MB", "1.0 GB").
std::string scan_size_text(std::uint64_t bytes);

// "<size> · <folder>".
std::string scan_progress_detail(std::uint64_t bytes, const std::string& folder);

}  // namespace disk
