#pragma once
// The check a destructive step makes of a local copy: the file holds exactly the bytes that were
// recorded, known by their length and SHA-256 (jobs::sha256_hex).
#include <cstdint>
#include <optional>
#include <string>

namespace jobs {

// Whether the file at `path` (links followed) is `size` bytes long and its bytes, read again now,
// have the digest `sha256`. No digest, a missing or unreadable file: false.
bool backup_is_exact(const std::string& path, std::int64_t size, const std::optional<std::string>& sha256);

}  // namespace jobs
