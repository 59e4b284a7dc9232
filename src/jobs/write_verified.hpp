#pragma once
// The local copies every change on the server depends on (backups, saved attachments, exported
// messages): each is a new file, flushed to the disk and read back before the caller counts on it.
#include <filesystem>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "util/error.hpp"
#include "util/unique_fd.hpp"

namespace jobs {

// Folders whose entries must reach the disk before a change on the server: the folder of each new
// file, and each new folder with the folder that holds it. A batch of copies shares one flush.
class FolderFlush {
 public:
  void add(const std::filesystem::path& folder);
  // Folders made by util::create_private_dirs (outermost first).
  void add_created(const std::vector<std::filesystem::path>& created);
  // The folders `other` noted, `other` left empty.
  void take(FolderFlush& other);
  // fsync of every folder noted, innermost first; forgets them once all are flushed.
  util::Result<void> flush();
  bool empty() const { return folders_.empty(); }

 private:
  std::set<std::filesystem::path> folders_;
};

// What a write does when a regular file (never a link) among the name's numbered variants already
// holds exactly these bytes: make a new copy all the same (an export the user asks for again), or
// take that file (a job that changes the server, run again after a fault cut it short between its
// copy and its server change: it finishes without a second copy). A file taken is flushed and
// read back like a new one, and its path is the one answered.
enum class SameBytes { new_file, reuse };

// Writes `bytes` to a new file (mode 0600) in the existing `folder`, named `name` or the next free
// "name (n)" (util::create_unique: nothing is followed or overwritten), fsyncs it, drops it from
// the page cache and reads it back: its SHA-256 must be that of `bytes`. Notes the folder in
// `pending`; the copy is durable only after pending.flush(). Answers the path written.
// Errors: "não foi possível escrever <path>" with the system's text as cause; "cópia incompleta em
// <path>" when the size on disk differs; "cópia diferente do original em <path>" when the bytes
// read back differ. A file left by a failure stays on disk.
util::Result<std::filesystem::path> write_verified(const std::filesystem::path& folder, std::string_view name,
                                                   std::string_view bytes, FolderFlush& pending,
                                                   SameBytes same = SameBytes::new_file);

// A copy written but not yet flushed nor read back: the two halves of write_verified, for callers
// that check their copies on another thread while they go on (jobs::CopyChecker).
struct UncheckedCopy {
  std::filesystem::path path;
  util::UniqueFd fd;  // still open (for reading only when an existing file was taken)
  std::size_t size = 0;
  std::string digest;     // SHA-256 of the bytes written, raw
  bool existing = false;  // a file taken (SameBytes::reuse), written before this run perhaps
};
util::Result<UncheckedCopy> write_copy(const std::filesystem::path& folder, std::string_view name,
                                       std::string_view bytes, FolderFlush& pending,
                                       SameBytes same = SameBytes::new_file);
// fsync, drop from the page cache, read back and compare; the errors of write_verified.
util::Result<void> check_copy(UncheckedCopy copy);
// The read back and comparison alone, for a copy already flushed: the file at `path` (its pages
// dropped from the cache first) must hold `size` bytes whose SHA-256 is `digest` (raw).
util::Result<void> check_flushed(const std::filesystem::path& path, std::size_t size,
                                 std::string_view digest);

// Lower-case hexadecimal SHA-256 of the bytes, the digest the checks above compare.
std::string sha256_hex(std::string_view bytes);

// The same, with the folder flushed before it answers.
util::Result<std::filesystem::path> write_verified(const std::filesystem::path& folder, std::string_view name,
                                                   std::string_view bytes);

}  // namespace jobs
