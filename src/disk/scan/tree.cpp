/*
 * Turns a scan's index into tree nodes, one level at a time. Folder figures come from the index,
 * but files are read from the disk at the time of the call, so the two can disagree once the disk
 * has changed. The calls that take text resolve it to path bytes first, then build on the same
 * helpers as the others. Look-ups use normalized path bytes, while nodes carry display text.
 */
#include "disk/scan/tree.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "disk/open_dir.hpp"
#include "disk/paths.hpp"
#include "disk/resolve.hpp"

namespace disk {

namespace {

void append_files(const std::string& dir, std::vector<Node>& out) {
  int dir_fd = open_folder(dir);
  if (dir_fd < 0) return;
  DIR* d = ::fdopendir(dir_fd);  // owns the descriptor from here
  // A failed fdopendir does not take the descriptor over, so it is closed here.
  if (!d) {
    ::close(dir_fd);
    return;
  }
  while (dirent* e = ::readdir(d)) {
    std::string_view name(e->d_name);
    if (name == "." || name == "..") continue;
    // Some filesystems do not report an entry's type; those entries go on to fstatat, which
    // settles it.
    if (e->d_type != DT_REG && e->d_type != DT_UNKNOWN) continue;
    struct stat st;
    if (::fstatat(dir_fd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) continue;
    Node n;
    std::string path = join(dir, name);
    n.path = path_text(path);
    n.name = path_text(name);
    n.is_dir = false;
    n.size = static_cast<std::uint64_t>(st.st_size);
    // st_blocks counts units of 512 bytes whatever the filesystem's block size: 8 blocks are 4096
    // bytes. A sparse file can thus have less allocated than its size.
    n.alloc = static_cast<std::uint64_t>(st.st_blocks) * 512;
    n.files = 1;
    n.modified = known_time(st.st_mtim.tv_sec);
    out.push_back(std::move(n));
  }
  ::closedir(d);
}

}  // namespace

std::string node_name(const std::string& path_bytes) {
  const std::string normal = normalize(path_bytes);
  std::string_view name = last_name(normal);
  if (name.empty()) return path_text(path_bytes);
  return path_text(name);
}

Node dir_node(const DiskIndex& index, const std::string& path_bytes) {
  Node n;
  n.path = path_text(path_bytes);
  n.name = path_bytes == kComputerRoot ? kComputerName : node_name(path_bytes);
  n.is_dir = true;
  if (const DirStat* s = index.dir(normalize(path_bytes))) {
    n.size = s->size;
    n.alloc = s->alloc;
    n.files = s->files;
    n.dirs = s->dirs;
    if (s->newest > 0) n.modified = s->newest;
  }
  return n;
}

std::vector<Node> children_of(const DiskIndex& index, const std::string& dir_bytes) {
  std::vector<Node> out;
  const std::string key = normalize(dir_bytes);
  if (auto it = index.children.find(key); it != index.children.end()) {
    for (const std::string& sub : it->second) {
      Node n = dir_node(index, sub);
      auto grand = index.children.find(sub);
      // The index lists only sub-folders, so the file count is what makes a folder holding nothing
      // but files expandable.
      n.has_children = n.files != 0 || (grand != index.children.end() && !grand->second.empty());
      out.push_back(std::move(n));
    }
  }
  if (key != kComputerRoot) append_files(key, out);
  std::stable_sort(out.begin(), out.end(), [](const Node& a, const Node& b) { return a.size > b.size; });
  return out;
}

util::Result<std::vector<Node>> children_at(const DiskIndex* index, const std::string& text) {
  if (!index) return util::fail(kNoScan);
  auto path = resolve_path(*index, text);
  if (!path) return util::fail(path.error());
  return children_of(*index, *path);
}

util::Result<Node> node_at(const DiskIndex* index, const std::string& text) {
  if (!index) return util::fail(kNoScan);
  auto path = resolve_path(*index, text);
  if (!path) return util::fail(path.error());
  // dir_node gives zeros for a folder the index lacks, which would look like an empty one, so this
  // case fails first.
  if (!index->dir(normalize(*path))) return util::fail(text + " não foi analisada");
  Node node = dir_node(*index, *path);
  node.path = text;
  // Set without a look-up, so an empty folder gets it too.
  node.has_children = true;
  return node;
}

}  // namespace disk
