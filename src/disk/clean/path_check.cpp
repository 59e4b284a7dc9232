#include "disk/clean/path_check.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <map>

#include "disk/clean/protection.hpp"
#include "disk/extents.hpp"
#include "disk/paths.hpp"
#include "disk/resolve.hpp"
#include "disk/scan/walker.hpp"
#include "util/unique_fd.hpp"

namespace disk {

namespace {

// Keeps the walk on the folder's own file system, as the deletion does.
class OneFileSystem : public WalkFilter {
 public:
  void sift(WalkBatch& batch) override {
    std::erase_if(batch.entries, [](const WalkEntry& e) { return e.type == EntryType::Dir && e.mount_root; });
  }
};

}  // namespace

util::Json to_json(const PathCheck& c) {
  util::Json j = util::Json::object();
  j["path"] = c.path;
  j["size"] = c.size;
  j["isDir"] = c.is_dir;
  j["needsAdmin"] = c.needs_admin;
  j["protected"] = util::json_or_null(c.protected_reason);
  j["sizeApprox"] = c.size_approx;
  j["length"] = c.length;
  return j;
}

util::Json to_json(const std::vector<PathCheck>& list) {
  util::Json a = util::Json::array();
  for (const PathCheck& c : list) a.push_back(to_json(c));
  return a;
}

std::vector<PathCheck> check_paths(const DiskIndex* index, const std::vector<std::string>& texts) {
  const std::optional<std::string> home = user_home();
  std::vector<PathCheck> checks;
  for (const std::string& text : texts) {
    PathCheck check;
    check.path = text;
    auto bytes = real_bytes(index, text);
    if (!bytes) {
      check.needs_admin = true;
      check.protected_reason = bytes.error().text();
      checks.push_back(std::move(check));
      continue;
    }
    const DirStat* measured = index ? index->dir(normalize(*bytes)) : nullptr;
    // A folder the scan measured: the blocks its files held then, an estimate where they may
    // share or encode their storage.
    const Removal removal = measured ? Removal{{measured->alloc, extents_matter_at(*bytes)}, measured->size}
                                     : measure_removal(*bytes);
    check.size = removal.freed.bytes;
    check.size_approx = removal.freed.about;
    check.length = removal.length;
    struct stat st;
    check.is_dir =
        bytes->find('\0') == std::string::npos && ::stat(bytes->c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    check.needs_admin = needs_admin(*bytes);
    check.protected_reason = deletion_refusal(*bytes, home);
    checks.push_back(std::move(check));
  }
  return checks;
}

namespace {

// What removing the regular file at `path` (inode `ino`, holding `blocks` 512-byte blocks)
// gives back; its blocks when it cannot be opened, or is another file now, an estimate where its
// extents would have mattered.
Freed own_size(const std::string& path, std::uint64_t ino, std::uint64_t blocks, bool matters) {
  util::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY));
  struct stat st;
  if (!fd || ::fstat(fd.get(), &st) != 0 || st.st_ino != ino) return {blocks * 512, matters};
  return own_bytes(fd.get());
}

}  // namespace

bool extents_matter_at(const std::string& path) {
  if (path.find('\0') != std::string::npos) return false;
  util::UniqueFd fd(::open(path.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
  return fd && extents_matter(fd.get());
}

Removal measure_removal(const std::string& path) {
  if (path.find('\0') != std::string::npos) return {};
  // The deletions move or remove a link itself, never what it points to: measure the same.
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) return {};
  // A file of several names is freed only with its last: counted once all of them are seen. Where
  // files may share or encode their storage, only what no other file holds, as the disk holds it.
  if (S_ISDIR(st.st_mode)) {
    Removal total;
    std::map<std::pair<std::uint64_t, std::uint64_t>, std::uint64_t> names_seen;
    const bool matters = extents_matter_at(path);
    OneFileSystem filter;
    walk(path, filter, [&](WalkBatch& batch) {
      for (const WalkEntry& e : batch.entries) {
        if (e.type != EntryType::File) continue;
        total.length += e.size;
        if (e.nlink <= 1 || ++names_seen[{e.dev, e.ino}] == e.nlink)
          total.freed += matters ? own_size(join(batch.dir, e.name), e.ino, e.blocks, true)
                                 : Freed{e.blocks * 512, false};
      }
      return true;
    });
    return total;
  }
  const auto length = static_cast<std::uint64_t>(st.st_size);
  if (S_ISREG(st.st_mode) && st.st_nlink > 1) return {{}, length};
  const auto blocks = static_cast<std::uint64_t>(st.st_blocks);
  if (S_ISREG(st.st_mode)) return {own_size(path, st.st_ino, blocks, extents_matter_at(path)), length};
  // A link or a special file: what it holds beyond its entry, at most its length.
  return {{std::min(blocks * 512, length), false}, length};
}

Freed size_of(const std::string& path) { return measure_removal(path).freed; }

bool needs_admin(const std::string& path) {
  if (path.find('\0') != std::string::npos) return true;
  std::string parent = path;
  while (parent.size() > 1 && parent.back() == '/') parent.pop_back();
  std::size_t slash = parent.rfind('/');
  // A path without a parent ("/", a bare name) is tested itself.
  if (slash != std::string::npos && parent != "/") parent = slash == 0 ? "/" : parent.substr(0, slash);
  return ::access(parent.c_str(), W_OK) != 0;
}

bool exists_here(const std::string& path) {
  struct stat st;
  return path.find('\0') == std::string::npos && ::lstat(path.c_str(), &st) == 0;
}

}  // namespace disk
