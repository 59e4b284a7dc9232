#include "disk/places.hpp"

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <algorithm>
#include <cerrno>
#include <optional>

#include "disk/paths.hpp"
#include "disk/union_views.hpp"

namespace disk {

namespace {

// A view of a view is followed this far; a loop of views (a view mounted over its own source is
// read through the mount below it) ends here.
constexpr int kMaxViews = 8;

// What a mount shows of its own file system, or of a share by its server.
Region own_region(const Mount& m) {
  if (!is_network(m.fstype)) return {m.fs, m.root};
  if (auto s = share_of(m.source)) return {"net:" + s->host, normalize(s->path + "/" + m.root)};
  return {"net:" + m.source, m.root};
}

Region own_place(const Mount& m, std::string_view tail) {
  Region r = own_region(m);
  r.folder = normalize(r.folder + std::string(tail));
  return r;
}

// A place of a view whose folders cannot be told: told apart from every other, known to be none.
Region unknown_of(const Mount& m, std::string_view tail) {
  return {"?" + m.fs, normalize(m.root + std::string(tail))};
}

bool visible(const MountTable& table, const Mount& m) { return table.holding(m.point) == &m; }

// Which of a view's folders hold `tail` (shown at `real` through the view): an overlay reads it
// from the topmost that does, a FUSE union from any. None when that cannot be told: a folder
// that cannot be looked into, a name shown that no folder holds (an overlay's renamed folder),
// an upper folder that may hold only a file's attributes. A name the view does not show is
// judged where it would be made: the topmost folder (an overlay), or every one. With `every`,
// every folder that holds it, as a merged folder shows what each holds.
std::optional<std::vector<std::string>> holders(const ViewFolders& v, std::string_view tail,
                                                std::string_view real, bool every) {
  const bool topmost = v.topmost && !every;
  std::vector<std::string> paths;
  for (const std::string& f : v.folders) paths.push_back(normalize(f + std::string(tail)));
  if (v.lower_untold) {
    // Told only where the upper folder holds it and nothing below may be shown in its stead.
    struct stat st;
    if (!topmost || ::lstat(paths[0].c_str(), &st) != 0 || (S_ISCHR(st.st_mode) && st.st_rdev == 0) ||
        (v.bytes_may_be_below && S_ISREG(st.st_mode)))
      return std::nullopt;
    return paths;
  }
  if (paths.size() == 1) return paths;
  std::vector<std::string> held;
  for (std::size_t i = 0; i < paths.size(); ++i) {
    struct stat st;
    if (::lstat(paths[i].c_str(), &st) != 0) {
      if (errno == ENOENT || errno == ENOTDIR) continue;
      return std::nullopt;
    }
    if (!topmost) {
      held.push_back(paths[i]);
      continue;
    }
    if (S_ISCHR(st.st_mode) && st.st_rdev == 0) break;  // a whiteout: nothing below is shown
    if (i == 0 && v.bytes_may_be_below && S_ISREG(st.st_mode)) return std::nullopt;
    return std::vector<std::string>{paths[i]};
  }
  if (!held.empty()) return held;
  struct stat st;
  if (::lstat(std::string(real).c_str(), &st) == 0 || (errno != ENOENT && errno != ENOTDIR))
    return std::nullopt;
  if (topmost) paths.resize(1);
  return paths;
}

std::string dev_text(dev_t dev) { return std::to_string(major(dev)) + ":" + std::to_string(minor(dev)); }

// A view shows its folders (see ViewFolders::check_inodes) where the entry at `real`, or the
// nearest folder above it that is there, is the same file as the entry at its path in one of
// them: the same inode number and type (bindfs passes them on, and an overlay those of the layer
// it reads; a FUSE union that numbers its own, one named after a folder it does not show, or an
// overlay's folder read from elsewhere does not). A mount table that is not this process's own, or
// a view another mount hides, cannot be looked into and is taken as it is written.
bool shows_folders(const Mount& m, std::string_view real, const ViewFolders& v) {
  struct stat point;
  if (::stat(m.point.c_str(), &point) != 0 || dev_text(point.st_dev) != m.fs) return true;
  const std::uint64_t mask = v.low_ino_bits ? 0xffffffffu : ~std::uint64_t{0};
  std::string at(real);
  for (;;) {
    struct stat seen;
    if (::lstat(at.c_str(), &seen) == 0) {
      const std::string tail(below(at, m.point));
      return std::ranges::any_of(v.folders, [&](const std::string& f) {
        struct stat st;
        return ::lstat(normalize(f + tail).c_str(), &st) == 0 && ((st.st_ino ^ seen.st_ino) & mask) == 0 &&
               (st.st_mode & S_IFMT) == (seen.st_mode & S_IFMT);
      });
    }
    if ((errno != ENOENT && errno != ENOTDIR) || at == m.point || !lies_under(at, m.point)) return false;
    at = std::string(parent_of(at));
  }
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

// The places `real` (a path under m's mount point) shows (`every`: see holders).
std::vector<Region> resolve(const MountTable& table, const Mount& m, std::string_view real, int views,
                            bool every = false) {
  const std::string_view tail = below(real, m.point);
  if (views >= kMaxViews) return {own_place(m, tail)};
  const ViewFolders v = view_folders(m, visible(table, m));
  if (v.kind == ViewFolders::Own) return {own_place(m, tail)};
  if (v.kind == ViewFolders::Unknown) return {unknown_of(m, tail)};
  if (v.check_inodes && !shows_folders(m, real, v)) return {unknown_of(m, tail)};
  const auto held = holders(v, tail, real, every);
  if (!held) return {unknown_of(m, tail)};
  std::vector<Region> out;
  for (const std::string& path : *held) {
    const Mount* h = holding_other(table, path, m);
    for (Region& r : h ? resolve(table, *h, path, views + 1, every) : std::vector<Region>{own_place(m, tail)})
      if (std::ranges::find_if(out, [&](const Region& o) { return o.fs == r.fs && o.folder == r.folder; }) ==
          out.end())
        out.push_back(std::move(r));
  }
  return out;
}

}  // namespace

bool unknown_place(const Region& r) { return r.fs.starts_with('?'); }

std::optional<std::string> upper_path(const Mount& m, std::string_view real) {
  if (m.fstype != "overlay" || !m.upper.starts_with("/") || !lies_under(real, m.point)) return std::nullopt;
  return normalize(m.upper + "/" + m.root + std::string(below(real, m.point)));
}

std::vector<Region> shown_by(const MountTable& table, const Mount& m) {
  const ViewFolders v = view_folders(m, visible(table, m));
  if (v.kind == ViewFolders::Own) return {own_place(m, "")};
  if (v.kind == ViewFolders::Unknown || (v.check_inodes && !shows_folders(m, m.point, v)))
    return {unknown_of(m, "")};
  std::vector<Region> out;
  for (const std::string& f : v.folders) {
    const Mount* h = holding_other(table, f, m);
    for (Region& r : h ? resolve(table, *h, f, 1) : std::vector<Region>{own_place(m, "")})
      out.push_back(std::move(r));
  }
  return out;
}

std::vector<Region> places_in(const MountTable& table, const Mount& m, std::string_view real) {
  if (!lies_under(real, m.point)) return places_of(table, real);
  return resolve(table, m, real, 0);
}

std::vector<Region> places_of(const MountTable& table, std::string_view real) {
  const Mount* m = table.holding(real);
  if (!m) return {{"", normalize(real)}};
  return resolve(table, *m, real, 0);
}

std::vector<Region> folder_places_of(const MountTable& table, std::string_view real) {
  const Mount* m = table.holding(real);
  if (!m) return {{"", normalize(real)}};
  return resolve(table, *m, real, 0, true);
}

std::vector<std::string> paths_to(const MountTable& table, const Region& place) {
  std::vector<std::string> out;
  for (const Mount& o : table.mounts) {
    if (!visible(table, o)) continue;  // hidden by a later mount on the same point
    for (const Region& shown : shown_by(table, o)) {
      if (!contains(shown, place)) continue;
      std::string path = normalize(o.point + std::string(below(place.folder, shown.folder)));
      if (std::ranges::find(out, path) == out.end()) out.push_back(std::move(path));
    }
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

std::vector<Region> places_of_named(const MountTable& table, const std::string& path) {
  const std::string normal = normalize(path);
  const std::string_view parent = parent_of(normal);
  const std::string_view name = last_name(normal);
  if (parent.empty() || name.empty() || path.find('\0') != std::string::npos) return {};
  return places_of(table, join(real_path_of(std::string(parent)), name));
}

bool in_told_trash(const MountTable& table, const std::string& path, const TrashOwner& owner) {
  const std::vector<Region> places = places_of_named(table, path);
  std::vector<Region> trashes;
  for (const std::string& trash : trash_candidates(table, owner))
    for (Region& r : folder_places_of(table, real_path_of(trash))) trashes.push_back(std::move(r));
  return std::ranges::any_of(places, [&](const Region& place) {
    return std::ranges::any_of(trashes, [&](const Region& trash) { return contains(trash, place); });
  });
}

bool trash_untold(const MountTable& table, const TrashOwner& owner) {
  return std::ranges::any_of(trash_candidates(table, owner), [&](const std::string& trash) {
    struct stat st;
    return ::stat(trash.c_str(), &st) == 0 && S_ISDIR(st.st_mode) &&
           std::ranges::any_of(folder_places_of(table, real_path_of(trash)), unknown_place);
  });
}

bool in_trash(const MountTable& table, const std::string& path, const TrashOwner& owner) {
  const std::vector<Region> places = places_of_named(table, path);
  if (places.empty()) return false;
  if (std::ranges::any_of(places, unknown_place)) return true;
  return in_told_trash(table, path, owner) || trash_untold(table, owner);
}

}  // namespace disk
