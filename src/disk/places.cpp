#include "disk/places.hpp"

#include <algorithm>
#include <optional>

#include "disk/paths.hpp"

namespace disk {

namespace {

// A view of a view is followed this far; a loop of views (a view mounted over its own source is
// read through the mount below it) ends here.
constexpr int kMaxViews = 8;

bool is_loopback(std::string_view host) {
  return host == "localhost" || host == "127.0.0.1" || host == "::1" || host == "[::1]";
}

// "server:/path" (NFS, sshfs; a user name before an "@" left out); none for "//server/share".
struct Share {
  std::string host;
  std::string path;
};
std::optional<Share> share_of(std::string_view src) {
  const std::size_t colon = src.find(":/");
  if (src.starts_with("//") || colon == std::string_view::npos) return std::nullopt;
  std::string_view host = src.substr(0, colon);
  if (std::size_t at = host.rfind('@'); at != std::string_view::npos) host = host.substr(at + 1);
  return Share{std::string(host), std::string(src.substr(colon + 1))};
}

// The folder of this computer a view shows: a FUSE file system named by a local folder
// (bindfs /real /view), a share this computer exports to itself, an overlay's upper folder (what
// is deleted through it goes from there). None for any other mount.
std::optional<std::string> viewed_folder(const Mount& m) {
  if (auto upper = upper_path(m, m.point)) return upper;
  if ((m.fstype == "fuse" || m.fstype.starts_with("fuse.")) && m.source.starts_with("/") &&
      !lies_under(normalize(m.source), "/dev"))
    return normalize(m.source + "/" + m.root);
  if (is_network(m.fstype))
    if (auto s = share_of(m.source); s && is_loopback(s->host)) return normalize(s->path + "/" + m.root);
  return std::nullopt;
}

// A FUSE view of a local folder that names no folder (see unknown_place).
bool hides_its_folder(const Mount& m) { return m.fstype == "fuse.bindfs" && !m.source.starts_with("/"); }

// What a mount shows of its own file system, or of a share by its server.
Region own_region(const Mount& m) {
  if (hides_its_folder(m)) return {"?" + m.fs, m.root};
  if (!is_network(m.fstype)) return {m.fs, m.root};
  if (auto s = share_of(m.source)) return {"net:" + s->host, normalize(s->path + "/" + m.root)};
  return {"net:" + m.source, m.root};
}

// The mount other than `m` that holds `path`: a view mounted over its own folder reads the
// mount it hides.
const Mount* holding_other(const MountTable& table, std::string_view path, const Mount& m) {
  const Mount* best = nullptr;
  for (const Mount& o : table.mounts) {
    if (&o == &m || !lies_under(path, o.point)) continue;
    if (!best || o.point.size() >= best->point.size()) best = &o;
  }
  return best;
}

// The place `tail` (below m's mount point) shows.
Region resolve(const MountTable& table, const Mount& m, std::string_view tail, int views) {
  if (views < kMaxViews)
    if (auto folder = viewed_folder(m)) {
      const std::string path = normalize(*folder + std::string(tail));
      if (const Mount* h = holding_other(table, path, m))
        return resolve(table, *h, below(path, h->point), views + 1);
    }
  Region r = own_region(m);
  r.folder = normalize(r.folder + std::string(tail));
  return r;
}

}  // namespace

bool unknown_place(const Region& r) { return r.fs.starts_with('?'); }

std::optional<std::string> upper_path(const Mount& m, std::string_view real) {
  if (m.fstype != "overlay" || !m.upper.starts_with("/") || !lies_under(real, m.point)) return std::nullopt;
  return normalize(m.upper + "/" + m.root + std::string(below(real, m.point)));
}

Region shown_by(const MountTable& table, const Mount& m) { return resolve(table, m, "", 0); }

Region place_in(const MountTable& table, const Mount& m, std::string_view real) {
  if (!lies_under(real, m.point)) return place_of(table, real);
  return resolve(table, m, below(real, m.point), 0);
}

Region place_of(const MountTable& table, std::string_view real) {
  const Mount* m = table.holding(real);
  if (!m) return {"", normalize(real)};
  return resolve(table, *m, below(real, m->point), 0);
}

std::vector<std::string> paths_to(const MountTable& table, const Region& place) {
  std::vector<std::string> out;
  for (const Mount& o : table.mounts) {
    if (table.holding(o.point) != &o) continue;  // hidden by a later mount on the same point
    const Region shown = shown_by(table, o);
    if (!contains(shown, place)) continue;
    std::string path = normalize(o.point + std::string(below(place.folder, shown.folder)));
    if (std::ranges::find(out, path) == out.end()) out.push_back(std::move(path));
  }
  if (table.mounts.empty()) out.push_back(place.folder);  // no mount table: the path is its own place
  return out;
}

std::vector<std::string> trash_candidates(const MountTable& table, const TrashOwner& owner) {
  std::vector<std::string> out = {owner.home_trash};
  const std::string uid = std::to_string(owner.uid);
  for (const Mount& m : table.mounts) {
    if (is_pseudo(m.fstype)) continue;
    out.push_back(join(m.point, ".Trash-" + uid));
    out.push_back(join(join(m.point, ".Trash"), uid));
  }
  return out;
}

Region place_of_named(const MountTable& table, const std::string& path) {
  const std::string normal = normalize(path);
  const std::string_view parent = parent_of(normal);
  const std::string_view name = last_name(normal);
  if (parent.empty() || name.empty() || path.find('\0') != std::string::npos) return {};
  return place_of(table, join(real_path_of(std::string(parent)), name));
}

bool in_trash(const MountTable& table, const std::string& path, const TrashOwner& owner) {
  const Region place = place_of_named(table, path);
  if (place.folder.empty()) return false;
  if (unknown_place(place)) return true;
  return std::ranges::any_of(trash_candidates(table, owner), [&](const std::string& trash) {
    return contains(place_of(table, real_path_of(trash)), place);
  });
}

}  // namespace disk
