#pragma once
// The BLAKE3 digest (default mode, 32 bytes) of a file's first 65,536 bytes or of its whole
// content, read in 65,536-byte chunks.
#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace disk {

using Digest = std::array<std::uint8_t, 32>;

inline constexpr std::size_t kPartialBytes = 65'536;

// None when the file cannot be opened or read, or, when `expected_size` is given, when its
// length is not that size (before or after the read): it changed since it was measured.
std::optional<Digest> hash_file(const std::string& path, bool partial,
                                std::optional<std::uint64_t> expected_size = std::nullopt);

}  // namespace disk
