/*
 * Writes local copies and proves them by reading them back. write_copy hashes the bytes in memory
 * and either takes an identical existing file or creates a new one; check_copy then flushes the
 * file and compares the size and digest found on disk with the expected ones. write_verified runs
 * both in turn. The folder entries are a separate matter: they gather in a FolderFlush, and a copy
 * can be lost with its name until flush() has succeeded.
 */
#include "jobs/write_verified.hpp"

#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <memory>
#include <optional>

#include "util/private_dirs.hpp"
#include "util/unique_fd.hpp"
#include "util/unique_path.hpp"

namespace jobs {
namespace {

using Digest = std::array<unsigned char, 32>;

struct MdFree {
  void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};

// One hash per object: construct, update in order as often as needed, then final() once.
class Sha256 {
 public:
  Sha256() : ctx_(EVP_MD_CTX_new()) { EVP_DigestInit_ex(ctx_.get(), EVP_sha256(), nullptr); }
  void update(const char* data, std::size_t n) { EVP_DigestUpdate(ctx_.get(), data, n); }
  Digest final() {
    Digest d{};
    unsigned int len = 0;
    EVP_DigestFinal_ex(ctx_.get(), d.data(), &len);
    return d;
  }

 private:
  std::unique_ptr<EVP_MD_CTX, MdFree> ctx_;
};

// write() may accept part of the bytes: of 10 with 4 taken, the view shrinks to the last 6 and the
// loop goes on.
util::Result<void> write_all(int fd, std::string_view bytes, const std::filesystem::path& path) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      // An interrupted call wrote nothing, so the same bytes are tried again.
      if (errno == EINTR) continue;
      return util::fail(util::write_error(path, errno));
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

// The digest of the file's bytes, read back through a descriptor of its own after the pages were
// dropped from the cache, so that they come from the disk where the system allows it.
util::Result<Digest> digest_of(int fd, const std::filesystem::path& path, std::size_t& size) {
  Sha256 sha;
  std::array<char, 1 << 16> buf;
  // Counted from the bytes really read, not taken from the file's metadata, so a short file shows
  // up in the caller's comparison.
  size = 0;
  while (true) {
    const ssize_t n = ::read(fd, buf.data(), buf.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return util::fail(util::file_error(errno, path));
    }
    if (n == 0) break;
    sha.update(buf.data(), static_cast<std::size_t>(n));
    size += static_cast<std::size_t>(n);
  }
  return sha.final();
}

util::Result<Digest> digest_on_disk(const std::filesystem::path& path, std::size_t& size) {
  util::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  if (!fd) return util::fail(util::file_error(errno, path));
  (void)::posix_fadvise(fd.get(), 0, 0, POSIX_FADV_DONTNEED);
  return digest_of(fd.get(), path, size);
}

// The first regular file among the name's numbered variants (up to the first free name) that holds
// exactly `bytes`, opened for the checks of a new copy. Links and other entries are passed over.
std::optional<UncheckedCopy> same_copy(const std::filesystem::path& folder, std::string_view name,
                                       std::string_view bytes, const Digest& digest) {
  // The search ends at the first name lstat cannot find, so a matching file beyond a gap in the
  // numbering is not seen.
  for (unsigned long n = 1;; ++n) {
    std::filesystem::path p = folder / util::numbered_name(name, n);
    struct stat st;
    if (::lstat(p.c_str(), &st) != 0) return std::nullopt;
    // The size is compared first because it is cheap; files of another length are never read.
    if (!S_ISREG(st.st_mode) || static_cast<std::size_t>(st.st_size) != bytes.size()) continue;
    // The entry may have been replaced since lstat. O_NOFOLLOW refuses a link, O_NONBLOCK keeps
    // the open of a pipe from hanging, and fstat below checks the type of what was really opened.
    util::UniqueFd fd(::open(p.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!fd || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    std::size_t size = 0;
    auto held = digest_of(fd.get(), p, size);
    // An unreadable candidate is treated as no match, so the search goes on and at worst a new
    // copy is written.
    if (!held || size != bytes.size() || *held != digest) continue;
    return UncheckedCopy{std::move(p), std::move(fd), size, std::string(digest.begin(), digest.end()), true};
  }
}

}  // namespace

std::string sha256_hex(std::string_view bytes) {
  Sha256 sha;
  sha.update(bytes.data(), bytes.size());
  const Digest d = sha.final();
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : d) {
    // High half first: byte 0xAF gives index 10, "a", then index 15, "f".
    out += kHex[c >> 4];
    out += kHex[c & 15];
  }
  return out;
}

void FolderFlush::add(const std::filesystem::path& folder) { folders_.insert(folder); }

// For /a/b and /a/b/c just made, /a, /a/b and /a/b/c are noted. This relies on the outermost
// folder coming first.
void FolderFlush::add_created(const std::vector<std::filesystem::path>& created) {
  if (created.empty()) return;
  // A new folder's own entry lives in the folder that holds it.
  const std::filesystem::path outer = created.front().parent_path();
  // A relative path of one component has an empty parent, which could not be opened for a flush.
  if (!outer.empty()) folders_.insert(outer);
  for (const auto& f : created) folders_.insert(f);
}

void FolderFlush::take(FolderFlush& other) {
  folders_.merge(other.folders_);
  // merge() leaves behind the folders both sets hold, so they are cleared here.
  other.folders_.clear();
}

// A path sorts before the paths under it, so walking the set backwards reaches /a/b before /a. On
// a failure the whole set stays noted, and a later call flushes every folder again.
util::Result<void> FolderFlush::flush() {
  // Innermost first: a folder's entry is flushed after what the folder holds.
  for (auto it = folders_.rbegin(); it != folders_.rend(); ++it)
    if (auto r = util::sync_dir(*it); !r) return r;
  folders_.clear();
  return {};
}

util::Result<UncheckedCopy> write_copy(const std::filesystem::path& folder, std::string_view name,
                                       std::string_view bytes, FolderFlush& pending, SameBytes same) {
  Sha256 sha;
  sha.update(bytes.data(), bytes.size());
  const Digest d = sha.final();
  if (same == SameBytes::reuse)
    if (auto held = same_copy(folder, name, bytes, d)) {
      // Its folder entry may never have been flushed by the run that wrote it.
      pending.add(folder);
      return std::move(*held);
    }
  auto created = util::create_unique(folder, name);
  if (!created) return util::fail(created.error());
  // Noted before the write, since the file already has an entry in the folder even if writing its
  // bytes fails.
  pending.add(folder);
  if (auto w = write_all(created->fd.get(), bytes, created->path); !w) return util::fail(w.error());
  return UncheckedCopy{std::move(created->path), std::move(created->fd), bytes.size(),
                       std::string(d.begin(), d.end())};
}

util::Result<void> check_copy(UncheckedCopy copy) {
  // The flush has to precede the read back: the system can drop only clean pages from its cache,
  // so unflushed bytes would be compared with themselves in memory.
  if (::fsync(copy.fd.get()) != 0) return util::fail(util::write_error(copy.path, errno));
  copy.fd.reset();
  return check_flushed(copy.path, copy.size, copy.digest);
}

util::Result<void> check_flushed(const std::filesystem::path& path, std::size_t size,
                                 std::string_view digest) {
  std::size_t found = 0;
  auto on_disk = digest_on_disk(path, found);
  if (!on_disk) return util::fail(on_disk.error());
  if (found != size) return util::fail("cópia incompleta em " + path.string());
  // A raw digest may hold zero bytes, so both sides are compared by length and not as C strings.
  if (std::string_view(reinterpret_cast<const char*>(on_disk->data()), on_disk->size()) != digest)
    return util::fail("cópia diferente do original em " + path.string());
  return {};
}

util::Result<std::filesystem::path> write_verified(const std::filesystem::path& folder, std::string_view name,
                                                   std::string_view bytes, FolderFlush& pending,
                                                   SameBytes same) {
  auto copy = write_copy(folder, name, bytes, pending, same);
  if (!copy) return util::fail(copy.error());
  // Copied out first, because check_copy takes over the whole copy, path included.
  std::filesystem::path path = copy->path;
  if (auto checked = check_copy(std::move(*copy)); !checked) return util::fail(checked.error());
  return path;
}

util::Result<std::filesystem::path> write_verified(const std::filesystem::path& folder, std::string_view name,
                                                   std::string_view bytes) {
  FolderFlush pending;
  auto path = write_verified(folder, name, bytes, pending);
  if (!path) return path;
  if (auto f = pending.flush(); !f) return util::fail(f.error());
  return path;
}

}  // namespace jobs
