#include "disk/mounts.hpp"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <fstream>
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

// The upperdir of an overlay's options (a comma in a value is escaped, as a space is).
std::string upper_of(std::string_view options) {
  constexpr std::string_view kKey = "upperdir=";
  for (std::size_t at = 0; at <= options.size();) {
    std::size_t end = options.find(',', at);
    if (end == std::string_view::npos) end = options.size();
    if (std::string_view o = options.substr(at, end - at); o.starts_with(kKey))
      return unescape(o.substr(kKey.size()));
    at = end + 1;
  }
  return {};
}

// Two parts of one file system overlap when one folder lies in the other.
bool overlaps(const std::vector<Region>& regions, const Region& r) {
  for (const Region& o : regions)
    if (o.fs == r.fs && (lies_under(o.folder, r.folder) || lies_under(r.folder, o.folder))) return true;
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
    if (m.fstype == "overlay" && dash + 3 < f.size()) m.upper = upper_of(f[dash + 3]);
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
  if (is_pseudo(m.fstype) || is_network(m.fstype) || m.fstype.starts_with("fuse")) return false;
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
  std::vector<Region>& regions = plan.regions;
  for (const RootPath& r : roots) {
    if (const Mount* m = table.holding(r.real)) {
      allowed.insert(m->fs);
      regions.push_back(region_of(*m, r.real));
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
          !(allowed.contains(m->fs) || computers(*m)) || overlaps(regions, region)) {
        plan.dropped.insert(walk);
        dropped_real.push_back(m->point);
        continue;
      }
      plan.entered.insert(walk);
      regions.push_back(region);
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
