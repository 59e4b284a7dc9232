#include "disk/mounts.hpp"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>

#include "disk/paths.hpp"

namespace disk {

namespace {

// mountinfo writes a space, tab, newline and backslash in a path as \040, \011, \012, \134.
std::string unescape(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    auto oct = [](char c) { return c >= '0' && c <= '7'; };
    if (s[i] == '\\' && i + 3 < s.size() && oct(s[i + 1]) && oct(s[i + 2]) && oct(s[i + 3])) {
      out.push_back(static_cast<char>((s[i + 1] - '0') * 64 + (s[i + 2] - '0') * 8 + (s[i + 3] - '0')));
      i += 3;
      continue;
    }
    out.push_back(s[i]);
  }
  return out;
}

std::vector<std::string_view> fields(std::string_view line) {
  std::vector<std::string_view> out;
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && line[i] == ' ') ++i;
    std::size_t end = line.find(' ', i);
    if (end == std::string_view::npos) end = line.size();
    if (end > i) out.push_back(line.substr(i, end - i));
    i = end;
  }
  return out;
}

// The options of a mount's super block, each as written (a comma in a value is escaped, as a
// space is).
std::vector<std::string_view> options_of(std::string_view options) {
  std::vector<std::string_view> out;
  for (std::size_t at = 0; at <= options.size();) {
    std::size_t end = options.find(',', at);
    if (end == std::string_view::npos) end = options.size();
    out.push_back(options.substr(at, end - at));
    at = end + 1;
  }
  return out;
}

// An overlay's lower folders in a "lowerdir=" value: separated by ':' (one escaped with a backslash
// is part of a name); after "::" come data-only folders, which no name leads to.
void add_lowers(std::string_view value, std::vector<std::string>& out) {
  std::string folder;
  for (std::size_t i = 0; i < value.size(); ++i) {
    if (value[i] == '\\' && i + 1 < value.size()) {
      folder.push_back(value[++i]);
    } else if (value[i] == ':') {
      if (!folder.empty()) out.push_back(std::move(folder));
      folder.clear();
      if (i + 1 < value.size() && value[i + 1] == ':') return;
    } else {
      folder.push_back(value[i]);
    }
  }
  if (!folder.empty()) out.push_back(std::move(folder));
}

// What the super block's options say of the layers of an overlay or the subvolume of btrfs.
void read_options(std::string_view options, Mount& m) {
  for (std::string_view o : options_of(options)) {
    auto value = [&](std::string_view key) -> std::optional<std::string> {
      if (!o.starts_with(key)) return std::nullopt;
      return unescape(o.substr(key.size()));
    };
    if (m.fstype == "overlay") {
      if (auto v = value("upperdir=")) m.upper = *v;
      if (auto v = value("lowerdir=")) add_lowers(*v, m.lower);
      if (auto v = value("lowerdir+=")) m.lower.push_back(*v);
      if (o == "metacopy=on") m.metacopy = true;
    } else if (m.fstype == "btrfs") {
      if (auto v = value("subvolid=")) m.subvol_id = std::strtoull(v->c_str(), nullptr, 10);
      if (auto v = value("subvol=")) m.subvol = normalize(*v);
    }
  }
}

// A part of a file system a walk reads; on btrfs, with the subvolume it lies in (empty when
// mountinfo does not say) and whether it is that whole subvolume.
struct Part {
  Region region;
  std::string subvol;
  bool whole = false;
};

Part part_of(const Mount& m, const Region& region) {
  Part p{region, {}, false};
  if (m.fstype != "btrfs") return p;
  p.subvol = m.subvol_id ? "id:" + std::to_string(m.subvol_id) : m.subvol.empty() ? "" : "path:" + m.subvol;
  p.whole = !m.subvol.empty() && region.folder == m.subvol;
  return p;
}

// Two parts of one file system overlap when one folder lies in the other. Of two btrfs
// subvolumes, a whole one is walked for itself; a folder of one lies in what holds it.
bool overlaps(const std::vector<Part>& parts, const Part& p) {
  for (const Part& o : parts) {
    if (o.region.fs != p.region.fs) continue;
    const bool inside = lies_under(p.region.folder, o.region.folder);
    if (o.subvol == p.subvol ? inside || lies_under(o.region.folder, p.region.folder) : !p.whole && inside)
      return true;
  }
  return false;
}

// The part of its file system that a path inside a mount shows.
Region region_of(const Mount& m, std::string_view real) {
  return {m.fs, normalize(m.root + "/" + std::string(below(real, m.point)))};
}

}  // namespace

bool contains(const Region& outer, const Region& inner) {
  return outer.fs == inner.fs && lies_under(inner.folder, outer.folder);
}

MountTable parse_mountinfo(std::string_view text) {
  MountTable table;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find('\n', at);
    if (end == std::string_view::npos) end = text.size();
    std::vector<std::string_view> f = fields(text.substr(at, end - at));
    at = end + 1;
    // id parent major:minor root point options [optional...] - fstype source super-options
    std::size_t dash = 6;
    while (dash < f.size() && f[dash] != "-") ++dash;
    if (dash + 1 >= f.size()) continue;
    Mount m;
    m.id = std::atoi(std::string(f[0]).c_str());
    m.root = normalize(unescape(f[3]));
    m.point = normalize(unescape(f[4]));
    m.fstype = std::string(f[dash + 1]);
    m.source = dash + 2 < f.size() ? unescape(f[dash + 2]) : std::string();
    if (dash + 3 < f.size()) read_options(f[dash + 3], m);
    // btrfs gives each subvolume its own device number, but they are one file system: its
    // source device names it. Others are named by the device number mountinfo reports.
    m.fs = m.fstype == "btrfs" && m.source.starts_with("/") ? "btrfs:" + m.source : std::string(f[2]);
    table.mounts.push_back(std::move(m));
  }
  return table;
}

MountTable read_mounts(const std::string& path) {
  std::ifstream in(path);
  if (!in) return {};
  std::stringstream s;
  s << in.rdbuf();
  return parse_mountinfo(s.str());
}

const Mount* MountTable::holding(std::string_view path) const {
  const Mount* best = nullptr;
  for (const Mount& m : mounts) {
    if (!lies_under(path, m.point)) continue;
    // The longest mount point wins; on the same point, the later mount hides the earlier.
    if (!best || m.point.size() >= best->point.size()) best = &m;
  }
  return best;
}

const Mount* MountTable::by_id(int id) const {
  for (const Mount& m : mounts)
    if (m.id == id) return &m;
  return nullptr;
}

bool is_pseudo(std::string_view t) {
  static const std::unordered_set<std::string_view> kinds = {
      "proc",        "sysfs",    "devtmpfs",        "devpts",      "tmpfs",         "ramfs",
      "cgroup",      "cgroup2",  "securityfs",      "debugfs",     "tracefs",       "pstore",
      "bpf",         "configfs", "fusectl",         "mqueue",      "hugetlbfs",     "autofs",
      "binfmt_misc", "efivarfs", "rpc_pipefs",      "nsfs",        "selinuxfs",     "overlay",
      "squashfs",    "nfsd",     "fuse.gvfsd-fuse", "fuse.portal", "fuse.snapfuse", "fuse.lxcfs"};
  return kinds.contains(t);
}

bool is_network(std::string_view fstype) {
  return fstype == "nfs" || fstype == "nfs4" || fstype == "cifs" || fstype == "smb3" ||
         fstype == "fuse.sshfs";
}

bool is_local_disk(const Mount& m) {
  if (is_pseudo(m.fstype) || is_network(m.fstype)) return false;
  if (m.fstype.starts_with("fuse") && m.fstype != "fuseblk") return false;
  return m.source.starts_with("/dev/") || m.fstype == "zfs";
}

bool is_external(std::string_view point, const std::vector<std::string>& external) {
  return std::ranges::any_of(external,
                             [&](const std::string& p) { return point != p && lies_under(point, p); });
}

MountPlan plan_mounts(const MountTable& table, const std::vector<RootPath>& roots,
                      const ComputerScope* computer) {
  MountPlan plan;
  plan.known = !table.mounts.empty();
  std::unordered_set<std::string> allowed;
  std::vector<Part> parts;
  auto walked = [&](const Mount& m, const Region& region, const std::string& walk) {
    parts.push_back(part_of(m, region));
    plan.regions.push_back(region);
    if (m.fstype == "btrfs") plan.btrfs_starts.push_back(walk);
  };
  for (const RootPath& r : roots) {
    if (const Mount* m = table.holding(r.real)) {
      allowed.insert(m->fs);
      walked(*m, region_of(*m, r.real), normalize(r.walk));
    }
  }
  const std::string computer_root = computer ? real_path_of(computer->root) : std::string();
  // Below the computer's root, every local disk but the external volumes is the computer's.
  auto computers = [&](const Mount& m) {
    return computer && lies_under(m.point, computer_root) && !is_external(m.point, computer->external) &&
           is_local_disk(m);
  };
  auto external = [&](const Mount& m) {
    return computer && lies_under(m.point, computer_root) && is_external(m.point, computer->external);
  };
  for (const RootPath& r : roots) {
    // Visible mounts strictly inside the root, outer ones first.
    std::vector<const Mount*> inside;
    for (std::size_t i = 0; i < table.mounts.size(); ++i) {
      const Mount& m = table.mounts[i];
      if (m.point == r.real || !lies_under(m.point, r.real)) continue;
      bool hidden = false;
      for (std::size_t j = i + 1; j < table.mounts.size(); ++j) hidden |= table.mounts[j].point == m.point;
      if (!hidden) inside.push_back(&m);
    }
    std::stable_sort(inside.begin(), inside.end(),
                     [](const Mount* a, const Mount* b) { return depth_of(a->point) < depth_of(b->point); });
    std::vector<std::string> dropped_real;
    for (const Mount* m : inside) {
      std::string walk = normalize(r.walk + "/" + std::string(below(m->point, r.real)));
      bool unreachable = false;
      for (const std::string& d : dropped_real) unreachable |= lies_under(m->point, d);
      Region region{m->fs, m->root};
      if (unreachable || is_pseudo(m->fstype) || external(*m) ||
          !(allowed.contains(m->fs) || computers(*m)) || overlaps(parts, part_of(*m, region))) {
        plan.dropped.insert(walk);
        dropped_real.push_back(m->point);
        continue;
      }
      plan.entered.insert(walk);
      walked(*m, region, walk);
    }
  }
  return plan;
}

std::string real_path_of(const std::string& path) {
  char* real = ::realpath(path.c_str(), nullptr);
  if (!real) return normalize(path);
  std::string out(real);
  std::free(real);
  return out;
}

}  // namespace disk
