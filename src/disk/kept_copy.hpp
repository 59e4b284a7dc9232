#pragma once
// The copy a duplicate clean keeps. Before the first extra copy of a group goes, the kept one is
// checked on the disk: still the file the search read (same device and inode), of the same
// size, with the same content (same BLAKE3 digest of the whole file).
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "disk/hash_file.hpp"

namespace disk {

struct KeptCopy {
  std::string path;  // bytes
  std::uint64_t size = 0;
  FileId id;
  Digest digest{};
};

// True when `k.path` still holds that file with that content. The last component is never
// followed; the folders above it are followed when `follow_folders` (the user's own view), else
// walked without following any link (as root).
bool kept_copy_holds(const KeptCopy& k, bool follow_folders);

// The digest as 64 lower-case hexadecimal digits, and back (none for anything else).
std::string digest_hex(const Digest& d);
std::optional<Digest> digest_from_hex(std::string_view hex);

}  // namespace disk
