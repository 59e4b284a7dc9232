#pragma once
// A copy of a duplicate group as the search read it. Before the first extra copy of a group
// goes, the kept one is checked on the disk: still the file the search read (same device and
// inode), of the same size, with the same content (same BLAKE3 digest of the whole file); and
// each copy to remove is checked the same way right before it goes, so a copy that became
// another file, or got other bytes, is never taken for a duplicate.
#include <sys/stat.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "disk/clean/hash_file.hpp"
#include "disk/clean/read_lease.hpp"
#include "disk/mounts.hpp"
#include "util/unique_fd.hpp"

namespace disk {

struct TrashOwner;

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

// A copy proven to be `k` through a descriptor that stays open, with a read lease on it taken
// before its bytes were read (none is proven while a process has it open for writing): nothing
// written to it while it was read, and what it was then (`seen`), so that a later look through
// the same descriptor tells whether anything was written to it since, and a look by its path
// whether the path still leads to it. `head`: the digest of its first 65,536 bytes. The lease
// holds for as long as the descriptor: writers wait meanwhile.
struct ProvenCopy {
  util::UniqueFd fd;
  struct stat seen {};
  Digest head{};
  Lease lease = Lease::None;
};
// Proves `name` in the open folder `dir` (not followed) against `k` (`k.path` is not used).
std::optional<ProvenCopy> prove_at(int dir, const std::string& name, const KeptCopy& k);
// The same for `k.path`, reached from "/" without following any link.
std::optional<ProvenCopy> prove(const KeptCopy& k);
// Nothing seen done to it since it was proven: its lease unbroken, and its attributes as they
// were (its change time included). The clock may be too coarse to show a write: only a lease
// that proves (Lease::Proving) shows every one.
bool unchanged(const ProvenCopy& p);
// Its lease unbroken, and its content's attributes as proven (a move changes its change time).
bool nothing_seen_written(const ProvenCopy& p);
// Nothing written to it since its proof, whatever the clock showed: its lease unbroken, its size
// and modification time as proven (a move changes only its change time), and its lease proves it
// or, where none can, its bytes read again now at `k.path` (walked without following a link) are
// still `k`'s. Then a write can go unseen only while they are read again.
bool still_proven(const ProvenCopy& p, const KeptCopy& k);
// The same, the file being `name` in the open folder `dir` now (`k.path` is not used).
bool still_proven_at(const ProvenCopy& p, int dir, const std::string& name, const KeptCopy& k);
// The same file, its size and modification time as proven: a rename changes only its change
// time, a write changes the others too.
bool same_content(const struct stat& a, const struct stat& b);
// same_content, and the same change time: nothing at all done to it in between.
bool untouched(const struct stat& a, const struct stat& b);
// The path `k.path`, looked up again now (no link followed), still leads to the proven file,
// unchanged, and reading its first bytes there gives what they gave: what a second view of the
// same file (FUSE, network) no longer shows once the other path has moved.
bool still_there(const KeptCopy& k, const ProvenCopy& p);

// The lines' texts after a copy's path: it failed its own check; the request keeps no copy of
// its group, or would remove them all; the kept copy (`kept_text`) failed its check before the
// copy went.
inline constexpr const char* kCopyChanged = ": mudou desde a procura de duplicados; não foi apagado";
inline constexpr const char* kNoKeep =
    ": o pedido não diz que cópia do grupo fica; nada do grupo foi apagado";
inline constexpr const char* kWholeGroup =
    ": o pedido apaga todas as cópias do grupo; nada do grupo foi apagado";
std::string kept_changed(const std::string& kept_text);
// The kept copy is in the Trash (in_trash): emptying it would take the group's last copy. Or it is
// reached at `path` through a view whose folder cannot be told, which may be a Trash. Or a Trash
// of `owner` is reached through such a view, which may show it.
std::string kept_in_trash(const MountTable& table, const std::string& path, const std::string& kept_text,
                          const TrashOwner* owner = nullptr);
// The kept copy failed its check once the copy had left its place: the two paths were one file
// (a view of the same folder).
inline constexpr const char* kSameFile =
    ": a cópia que fica deixou de existir quando a outra saiu: são o mesmo ficheiro; nada foi apagado";
// A line's text `why` when the copy could not go back to its place: `where` says where it is
// ("está em ...").
std::string not_put_back(std::string_view why, const std::string& where);
// The kept copy, once the copy had left its place: it is gone (another process deleted it); it
// is there but changed (written to, or another file now).
inline constexpr const char* kKeptVanished =
    ": a cópia que fica desapareceu durante a limpeza; nada do grupo foi apagado";
inline constexpr const char* kKeptChangedDuring =
    ": a cópia que fica mudou durante a limpeza; nada do grupo foi apagado";
// A copy written to while it was aside (it went back to its place), and the copies of its group
// after it.
inline constexpr const char* kCopyChangedDuring =
    ": mudou durante a limpeza; não foi apagado, nem o resto do grupo";
inline constexpr const char* kGroupChangedDuring =
    ": outra cópia do grupo mudou durante a limpeza; não foi apagado";
// Which of kSameFile, kKeptVanished and kKeptChangedDuring the kept copy's failed check was,
// looked at once the copy is back in its place: back with it (one file seen twice), gone, or
// changed. With `proof` (as root) its path is walked without following links and compared with
// the proof; without (as the user), its folders are followed and its bytes read again.
const char* kept_failure(const KeptCopy& k, const ProvenCopy* proof);

// The digest as 64 lower-case hexadecimal digits, and back (none for anything else).
std::string digest_hex(const Digest& d);
std::optional<Digest> digest_from_hex(std::string_view hex);

}  // namespace disk
