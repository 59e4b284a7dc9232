#pragma once
// The BLAKE3 digest (default mode, 32 bytes) of a file's first 65,536 bytes or of its whole
// content, read in 65,536-byte chunks.
#include <fcntl.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <optional>
#include <string>

#include "disk/clean/acted_path.hpp"

namespace disk {

using Digest = std::array<std::uint8_t, 32>;

inline constexpr std::size_t kPartialBytes = 65'536;

// A digest and the file it is of.
struct FileDigest {
  Digest digest{};
  FileId id;
};

// The digest of `name` inside the folder `dir` (AT_FDCWD: a path). The file is opened without
// following a link and without waiting, and only a regular file is read, so a FIFO or a device
// put in its place is left alone. None when it cannot be opened or read, when `expected_size`
// is given and its length is not that size (before or after the read: it changed since it was
// measured), or when `cancel` is seen set between two chunks.
std::optional<FileDigest> hash_at(int dir, const std::string& name, bool partial,
                                  std::optional<std::uint64_t> expected_size = std::nullopt,
                                  const std::atomic<bool>* cancel = nullptr);
// The digest of the open regular file `fd` (read from its start, its offset left at the end);
// none as for hash_at.
std::optional<Digest> hash_open(int fd, bool partial,
                                std::optional<std::uint64_t> expected_size = std::nullopt,
                                const std::atomic<bool>* cancel = nullptr);
inline std::optional<FileDigest> hash_file(const std::string& path, bool partial,
                                           std::optional<std::uint64_t> expected_size = std::nullopt,
                                           const std::atomic<bool>* cancel = nullptr) {
  return hash_at(AT_FDCWD, path, partial, expected_size, cancel);
}

}  // namespace disk
