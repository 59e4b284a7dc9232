#include "disk/union_views.hpp"

#include <sys/stat.h>
#include <sys/xattr.h>

#include <algorithm>
#include <array>
#include <optional>
#include <string_view>

#include "disk/paths.hpp"

namespace disk {

namespace {

bool is_loopback(std::string_view host) {
  return host == "localhost" || host == "127.0.0.1" || host == "::1" || host == "[::1]";
}

bool is_folder_here(const std::string& path) {
  struct stat st;
  return path.starts_with('/') && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// FUSE file systems that show local folders, whether or not the mount table names them.
bool is_union_view(std::string_view fstype) {
  static constexpr std::array<std::string_view, 5> kinds = {
      "fuse.bindfs", "fuse.unionfs", "fuse.unionfs-fuse", "fuse.fuse-overlayfs", "fuse.mergerfs"};
  return std::ranges::find(kinds, fstype) != kinds.end();
}

// Branches separated by ':', each a folder of this computer, a mode after an '=' ("/a=RO:/b")
// left out; none when any is not such a folder.
std::optional<std::vector<std::string>> branches_of(std::string_view list, bool modes) {
  std::vector<std::string> out;
  for (std::size_t at = 0; at <= list.size();) {
    std::size_t end = list.find(':', at);
    if (end == std::string_view::npos) end = list.size();
    std::string_view b = list.substr(at, end - at);
    if (std::size_t eq = b.rfind('='); modes && eq != std::string_view::npos) b = b.substr(0, eq);
    if (!is_folder_here(std::string(b))) return std::nullopt;
    out.emplace_back(b);
    at = end + 1;
  }
  return out;
}

// mergerfs names its branches by their last names only; its control file keeps them whole.
std::optional<std::vector<std::string>> mergerfs_branches(const Mount& m) {
  std::array<char, 65536> buf;
  const ssize_t n =
      ::getxattr((m.point + "/.mergerfs").c_str(), "user.mergerfs.branches", buf.data(), buf.size());
  if (n <= 0) return std::nullopt;
  return branches_of(std::string_view(buf.data(), static_cast<std::size_t>(n)), true);
}

ViewFolders folders(std::vector<std::string> paths, const Mount& m, bool topmost = false) {
  ViewFolders v{ViewFolders::Folders, {}, topmost};
  for (const std::string& p : paths) v.folders.push_back(normalize(p + "/" + m.root));
  return v;
}

ViewFolders overlay_folders(const Mount& m) {
  std::vector<std::string> layers;
  if (m.upper.starts_with('/')) layers.push_back(m.upper);
  layers.insert(layers.end(), m.lower.begin(), m.lower.end());
  const bool metacopy = m.metacopy && m.upper.starts_with('/');
  // The mount table names each layer as it was given: one named through a link is the folder
  // the link leads to.
  if (!layers.empty() && std::ranges::all_of(layers, is_folder_here)) {
    for (std::string& l : layers) l = real_path_of(l);
    ViewFolders v = folders(std::move(layers), m, true);
    v.bytes_may_be_below = metacopy;
    v.check_inodes = v.low_ino_bits = true;
    return v;
  }
  // A lower folder named relative to where it was mounted from, or moved since.
  if (is_folder_here(m.upper)) {
    ViewFolders v = folders({real_path_of(m.upper)}, m, true);
    v.bytes_may_be_below = metacopy;
    v.lower_untold = v.check_inodes = v.low_ino_bits = true;
    return v;
  }
  // The mount table of a container names the layers by paths of the host: then only what is
  // deleted through it is known, from its upper folder.
  if (m.upper.starts_with('/')) return folders({m.upper}, m);
  // Read-only, from folders that cannot be found here.
  if (!m.lower.empty()) return {ViewFolders::Unknown, {}};
  return {};
}

ViewFolders named_folders(std::vector<std::string> paths, const Mount& m) {
  ViewFolders v = folders(std::move(paths), m);
  v.check_inodes = true;
  return v;
}

}  // namespace

std::optional<Share> share_of(std::string_view src) {
  const std::size_t colon = src.find(":/");
  if (src.starts_with("//") || colon == std::string_view::npos) return std::nullopt;
  std::string_view host = src.substr(0, colon);
  if (std::size_t at = host.rfind('@'); at != std::string_view::npos) host = host.substr(at + 1);
  return Share{std::string(host), std::string(src.substr(colon + 1))};
}

ViewFolders view_folders(const Mount& m, bool visible) {
  if (m.fstype == "overlay") return overlay_folders(m);
  if (is_network(m.fstype)) {
    // The kernel writes an NFS share's source; a FUSE one's (sshfs) is the mounter's to name.
    if (auto s = share_of(m.source); s && is_loopback(s->host))
      return m.fstype.starts_with("fuse") ? named_folders({s->path}, m) : folders({s->path}, m);
    return {};
  }
  if (m.fstype != "fuse" && !m.fstype.starts_with("fuse.")) return {};
  if (m.fstype == "fuse.mergerfs")
    if (auto b = visible ? mergerfs_branches(m) : std::nullopt) return folders(std::move(*b), m);
  if (m.source.starts_with('/') && !lies_under(normalize(m.source), "/dev")) {
    if (!is_folder_here(m.source) && m.source.find(':') != std::string::npos)
      if (auto b = branches_of(m.source, false)) return named_folders(std::move(*b), m);
    return named_folders({m.source}, m);
  }
  if (is_union_view(m.fstype)) return {ViewFolders::Unknown, {}};
  return {};
}

}  // namespace disk
