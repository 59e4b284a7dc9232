/*
 * Checks that a duplicate group's copies are still what the search read, and picks the text shown
 * when they are not. prove_at opens a copy, takes a lease, hashes it and keeps its attributes in a
 * ProvenCopy; later checks compare with that record through the held descriptor, a fresh open of
 * the path, or both. The descriptor carries the lease, so the record must outlive the checks that
 * rely on it.
 */
#include "disk/clean/kept_copy.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "disk/open_dir.hpp"
#include "disk/paths.hpp"
#include "disk/places.hpp"

namespace disk {

bool kept_copy_holds(const KeptCopy& k, bool follow_folders) {
  const std::string_view parent = parent_of(k.path);
  const std::string_view name = last_name(k.path);
  // An embedded NUL would end the path early at c_str(), and another file would be checked in its
  // place.
  if (parent.empty() || name.empty() || k.path.find('\0') != std::string::npos) return false;
  util::UniqueFd dir;
  if (follow_folders) {
    dir = util::UniqueFd(open_folder(parent));
  } else {
    auto reached = open_parent_nofollow(k.path);
    if (reached) dir = std::move(*reached);
  }
  return dir && copy_holds_at(dir.get(), std::string(name), k);
}

bool copy_holds_at(int dir, const std::string& name, const KeptCopy& k) {
  auto d = hash_at(dir, name, false, k.size);
  // The id counts as much as the digest: another file with the same bytes is not the copy the
  // search read.
  return d && d->id == k.id && d->digest == k.digest;
}

namespace {

bool same_time(const timespec& a, const timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// `k.path`'s file, opened again from "/" without following any link.
util::UniqueFd reopen(const std::string& path, int& err) {
  auto dir = open_parent_nofollow(path);
  if (!dir) {
    err = dir.error();
    return {};
  }
  const std::string name(last_name(path));
  // O_NONBLOCK keeps the open from hanging if a FIFO now stands at that name; O_NOFOLLOW makes a
  // link there fail.
  util::UniqueFd fd(
      ::openat(dir->get(), name.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY));
  err = fd ? 0 : errno;
  return fd;
}

// The proven file as it is now at its path: its attributes, and its first bytes' digest.
bool reads_as_proven(int fd, const ProvenCopy& p, bool change_time) {
  struct stat now;
  // With `change_time` false a rename in between is accepted; identity, size and modification time
  // must match either way.
  if (::fstat(fd, &now) != 0 || !(change_time ? untouched(p.seen, now) : same_content(p.seen, now)))
    return false;
  auto head = hash_open(fd, true);
  return head && *head == p.head;
}

}  // namespace

std::optional<ProvenCopy> prove_at(int dir, const std::string& name, const KeptCopy& k) {
  if (name.find('\0') != std::string::npos) return std::nullopt;
  ProvenCopy p;
  p.fd =
      util::UniqueFd(::openat(dir, name.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY));
  // These attributes are the baseline for the later comparisons, so they are read before the lease
  // and the hashing. Anything but a regular file stops here, before a read.
  if (!p.fd || ::fstat(p.fd.get(), &p.seen) != 0 || !S_ISREG(p.seen.st_mode) || id_of(p.seen) != k.id)
    return std::nullopt;
  // Before its bytes are read: a writer that has it open may write to it at any moment.
  p.lease = take_read_lease(p.fd.get());
  // Lease::None goes on without a lease: the attributes, and in still_proven a full reread, stand
  // in for it.
  if (p.lease == Lease::Refused) return std::nullopt;
  auto head = hash_open(p.fd.get(), true);
  auto whole = hash_open(p.fd.get(), false, k.size);
  // Asked last, unchanged covers both reads: a write that landed between them and shows in the
  // lease or the attributes voids the proof.
  if (!head || !whole || *whole != k.digest || !unchanged(p)) return std::nullopt;
  p.head = *head;
  return p;
}

std::optional<ProvenCopy> prove(const KeptCopy& k) {
  auto dir = open_parent_nofollow(k.path);
  if (!dir) return std::nullopt;
  return prove_at(dir->get(), std::string(last_name(k.path)), k);
}

bool same_content(const struct stat& a, const struct stat& b) {
  return id_of(a) == id_of(b) && a.st_size == b.st_size && same_time(a.st_mtim, b.st_mtim);
}

bool untouched(const struct stat& a, const struct stat& b) {
  return same_content(a, b) && same_time(a.st_ctim, b.st_ctim);
}

bool unchanged(const ProvenCopy& p) {
  if (p.lease != Lease::None && !lease_unbroken(p.fd.get())) return false;
  struct stat now;
  return ::fstat(p.fd.get(), &now) == 0 && untouched(p.seen, now);
}

bool nothing_seen_written(const ProvenCopy& p) {
  if (p.lease != Lease::None && !lease_unbroken(p.fd.get())) return false;
  struct stat now;
  return ::fstat(p.fd.get(), &now) == 0 && same_content(p.seen, now);
}

bool still_proven(const ProvenCopy& p, const KeptCopy& k) {
  // Lease::Proving spares a reread of the whole file; any other state pays for a full hash.
  return nothing_seen_written(p) && (p.lease == Lease::Proving || kept_copy_holds(k, false));
}

bool still_proven_at(const ProvenCopy& p, int dir, const std::string& name, const KeptCopy& k) {
  return nothing_seen_written(p) && (p.lease == Lease::Proving || copy_holds_at(dir, name, k));
}

bool still_there(const KeptCopy& k, const ProvenCopy& p) {
  int err = 0;
  util::UniqueFd fd = reopen(k.path, err);
  // The held descriptor can still read a file whose path is gone, so a fresh descriptor from the
  // path is tested too.
  return fd && unchanged(p) && reads_as_proven(fd.get(), p, true);
}

const char* kept_failure(const KeptCopy& k, const ProvenCopy* proof) {
  if (!proof) {
    // The check that failed while the copy was away passes now that it is back, so both paths were
    // one file.
    if (kept_copy_holds(k, true)) return kSameFile;
    struct stat st;
    // lstat does not follow a link, so even a dangling one left at the path counts as changed, not
    // vanished.
    return k.path.find('\0') == std::string::npos && ::lstat(k.path.c_str(), &st) == 0 ? kKeptChangedDuring
                                                                                       : kKeptVanished;
  }
  // Opened for writing since (the writer waits for the lease): changed, whatever it reads as now.
  if (proof->lease != Lease::None && !lease_unbroken(proof->fd.get())) return kKeptChangedDuring;
  int err = 0;
  util::UniqueFd fd = reopen(k.path, err);
  if (!fd) return leads_nowhere(err) ? kKeptVanished : kKeptChangedDuring;
  // Back as it was proven, but for the change time its path's view may take from the rename.
  return reads_as_proven(fd.get(), *proof, false) ? kSameFile : kKeptChangedDuring;
}

std::string kept_changed(const std::string& kept_text) {
  return ": a cópia que fica (" + kept_text + ") já não é a da procura; nada do grupo foi apagado";
}

std::string kept_in_trash(const MountTable& table, const std::string& path, const std::string& kept_text,
                          const TrashOwner* owner) {
  if (std::ranges::any_of(places_of_named(table, path), unknown_place))
    return ": a cópia que fica (" + kept_text +
           ") é vista através de uma pasta que não se sabe qual (pode ser um Lixo); nada do grupo foi "
           "apagado";
  if (owner && !in_told_trash(table, path, *owner) && trash_untold(table, *owner))
    return ": a cópia que fica (" + kept_text +
           ") pode estar num Lixo visto através de uma pasta que não se sabe qual; nada do grupo foi apagado";
  // Nothing here confirms that the copy is in the Trash: this text is what remains when neither
  // doubt applies, so the caller must have found it there.
  return ": a cópia que fica (" + kept_text + ") está no Lixo, que se esvazia; nada do grupo foi apagado";
}

std::string not_put_back(std::string_view why, const std::string& where) {
  return std::string(why) + " (esta não pôde voltar ao seu lugar: " + where + ")";
}

std::string digest_hex(const Digest& d) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  for (std::uint8_t b : d) {
    out.push_back(kDigits[b >> 4]);
    out.push_back(kDigits[b & 15]);
  }
  return out;
}

std::optional<Digest> digest_from_hex(std::string_view hex) {
  Digest d{};
  // Exactly two digits a byte, which also keeps the index 2 * i + 1 inside `hex`.
  if (hex.size() != d.size() * 2) return std::nullopt;
  auto nibble = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    // Upper-case digits land here too, so each digest has one accepted spelling.
    return -1;
  };
  for (std::size_t i = 0; i < d.size(); ++i) {
    int hi = nibble(hex[2 * i]), lo = nibble(hex[2 * i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    // For "a7", hi is 10 and lo is 7: 10 * 16 + 7 = 167.
    d[i] = static_cast<std::uint8_t>(hi * 16 + lo);
  }
  return d;
}

}  // namespace disk
