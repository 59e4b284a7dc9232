#pragma once
// A copy of a duplicate group as the search read it. Before the first extra copy of a group
// goes, the kept one is checked on the disk: still the file the search read (same device and
// inode), of the same size, with the same content (same BLAKE3 digest of the whole file); and
// each copy to remove is checked the same way right before it goes, so a copy that became
// another file, or got other bytes, is never taken for a duplicate.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "disk/clean/hash_file.hpp"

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
// The same check of `name` inside the folder `dir` (`k.path` is not used).
bool copy_holds_at(int dir, const std::string& name, const KeptCopy& k);

// The lines' texts after a copy's path: it failed its own check; the request keeps no copy of
// its group, or would remove them all; the kept copy (`kept_text`) failed its check before the
// copy went.
inline constexpr const char* kCopyChanged = ": mudou desde a procura de duplicados; não foi apagado";
inline constexpr const char* kNoKeep =
    ": o pedido não diz que cópia do grupo fica; nada do grupo foi apagado";
inline constexpr const char* kWholeGroup =
    ": o pedido apaga todas as cópias do grupo; nada do grupo foi apagado";
std::string kept_changed(const std::string& kept_text);
// The kept copy is in the Trash: emptying it would take the group's last copy.
std::string kept_in_trash(const std::string& kept_text);
// The kept copy failed its check once the copy had left its place: the two paths were one file
// (a view of the same folder), or it went meanwhile. The copy was put back, or could not be:
// `where` says where it is ("está em ...").
inline constexpr const char* kSameFile =
    ": a cópia que fica deixou de existir quando a outra saiu: são o mesmo ficheiro; nada foi apagado";
std::string not_put_back(const std::string& where);

// The digest as 64 lower-case hexadecimal digits, and back (none for anything else).
std::string digest_hex(const Digest& d);
std::optional<Digest> digest_from_hex(std::string_view hex);

}  // namespace disk
