/*
 * Opens a file, makes sure it is a regular one and feeds its bytes to BLAKE3. hash_at takes the
 * identity and the digest from one descriptor, so both are of the same file even if the name is
 * given to another meanwhile. A failed read or a cancel gives none, not a digest of what was read
 * so far.
 */
#include "disk/clean/hash_file.hpp"

#include <blake3.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "util/unique_fd.hpp"

namespace disk {

namespace {

bool has_size(int fd, std::optional<std::uint64_t> expected) {
  if (!expected) return true;
  struct stat st;
  return ::fstat(fd, &st) == 0 && static_cast<std::uint64_t>(st.st_size) == *expected;
}

}  // namespace

std::optional<FileDigest> hash_at(int dir, const std::string& name, bool partial,
                                  std::optional<std::uint64_t> expected_size,
                                  const std::atomic<bool>* cancel) {
  // c_str() would end at the NUL, and another, shorter name would be opened.
  if (name.find('\0') != std::string::npos) return std::nullopt;
  util::UniqueFd fd(::openat(dir, name.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY));
  struct stat st;
  if (!fd || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  auto digest = hash_open(fd.get(), partial, expected_size, cancel);
  if (!digest) return std::nullopt;
  return FileDigest{*digest, id_of(st)};
}

std::optional<Digest> hash_open(int fd, bool partial, std::optional<std::uint64_t> expected_size,
                                const std::atomic<bool>* cancel) {
  // The offset stays where an earlier read left it, so a second hash of the same descriptor must
  // rewind.
  if (!has_size(fd, expected_size) || ::lseek(fd, 0, SEEK_SET) != 0) return std::nullopt;
  if (!partial) ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  // One buffer per thread: hashes running side by side do not overwrite each other, and the stack
  // is spared 64 KiB.
  alignas(64) static thread_local std::uint8_t buf[kPartialBytes];
  blake3_hasher hasher;
  blake3_hasher_init(&hasher);
  std::uint64_t total = 0;
  std::size_t in_chunk = 0;  // the partial digest fills one chunk before it is fed
  while (true) {
    if (cancel && cancel->load(std::memory_order_relaxed)) return std::nullopt;
    // A short read of the partial pass is topped up: after 40,000 bytes the next read asks for
    // 25,536. In a full pass `in_chunk` stays 0 and each read reuses the whole buffer.
    ssize_t n = ::read(fd, buf + in_chunk, kPartialBytes - in_chunk);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::nullopt;
    }
    if (n == 0) break;
    total += static_cast<std::uint64_t>(n);
    if (partial) {
      in_chunk += static_cast<std::size_t>(n);
      if (in_chunk == kPartialBytes) break;
      continue;
    }
    blake3_hasher_update(&hasher, buf, static_cast<std::size_t>(n));
  }
  if (partial) blake3_hasher_update(&hasher, buf, in_chunk);
  // Grown or shrunk while it was read.
  if (expected_size && !partial && (total != *expected_size || !has_size(fd, expected_size)))
    return std::nullopt;
  Digest d{};
  blake3_hasher_finalize(&hasher, d.data(), d.size());
  return d;
}

}  // namespace disk
