#include "disk/scan/volumes.hpp"

#include <pwd.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>

#include "disk/paths.hpp"
#include "disk/places.hpp"

namespace disk {

util::Json to_json(const Volume& v) {
  util::Json j = util::Json::object();
  j["path"] = v.path;
  j["name"] = v.name;
  j["total"] = v.total;
  j["free"] = v.free;
  j["coveredBy"] = v.covered_by ? util::Json(*v.covered_by) : util::Json(nullptr);
  return j;
}

util::Json to_json(const std::vector<Volume>& list) {
  util::Json a = util::Json::array();
  for (const Volume& v : list) a.push_back(to_json(v));
  return a;
}

std::optional<VolumeSpace> volume_space(const std::string& path) {
  if (path.find('\0') != std::string::npos) return std::nullopt;
  struct statvfs s;
  if (::statvfs(path.c_str(), &s) != 0) return std::nullopt;
  return VolumeSpace{static_cast<std::uint64_t>(s.f_frsize) * s.f_blocks,
                     static_cast<std::uint64_t>(s.f_frsize) * s.f_bavail};
}

std::vector<ExternalVolume> external_volumes(const MountTable& table, const ComputerScope& scope) {
  // The mount each external point shows (the last one mounted there), once per point.
  std::vector<const Mount*> found;
  for (const Mount& m : table.mounts) {
    if (!is_external(m.point, scope.external)) continue;
    const Mount* shown = table.holding(m.point);
    if (is_pseudo(shown->fstype) || std::ranges::find(found, shown) != found.end()) continue;
    found.push_back(shown);
  }
  // The computer's root first, with every part its scan reads; then the volumes. A volume is
  // covered by one whose part holds its own, or by an earlier one that shows the very same part.
  const std::string root = real_path_of(scope.root);
  std::vector<std::pair<std::string, std::vector<Region>>> shown;
  shown.emplace_back(scope.root, plan_mounts(table, {{root, root}}, &scope).regions);
  for (const Mount* m : found) shown.emplace_back(m->point, shown_by(table, *m));
  // Every folder a volume shows (a union view shows several) lies in what the other shows.
  auto covers = [&](std::size_t j, std::size_t i) {
    if (j == i) return false;
    return std::ranges::all_of(shown[i].second, [&](const Region& inner) {
      return std::ranges::any_of(shown[j].second, [&](const Region& outer) {
        return contains(outer, inner) && (j < i || !contains(inner, outer));
      });
    });
  };
  auto covered = [&](std::size_t i) {
    for (std::size_t j = 0; j < shown.size(); ++j)
      if (covers(j, i)) return true;
    return false;
  };
  std::vector<ExternalVolume> out;
  for (std::size_t i = 1; i < shown.size(); ++i) {
    ExternalVolume v{shown[i].first, std::nullopt};
    // Named after a volume that is its own, so the user is sent to what the scan does read.
    for (std::size_t j = 0; j < shown.size() && !v.covered_by; ++j)
      if (covers(j, i) && (j == 0 || !covered(j))) v.covered_by = shown[j].first;
    out.push_back(std::move(v));
  }
  return out;
}

std::vector<std::string> volumes_of_their_own(const MountTable& table, const ComputerScope& scope) {
  std::vector<std::string> out;
  for (ExternalVolume& v : external_volumes(table, scope))
    if (!v.covered_by) out.push_back(std::move(v.path));
  return out;
}

std::vector<Volume> volumes(const MountTable& table, const std::optional<std::string>& home) {
  std::vector<Volume> offered = {{"/", kSystemDiskName, 0, 0, std::nullopt}};
  for (const ExternalVolume& v : external_volumes(table))
    offered.push_back({v.path, path_text(last_name(v.path)), 0, 0, v.covered_by});
  if (home) offered.push_back({*home, kHomeName, 0, 0, std::nullopt});
  std::vector<Volume> out;
  for (Volume& v : offered) {
    auto space = volume_space(v.path);
    if (!space || space->total == 0) continue;
    v.total = space->total;
    v.free = space->free;
    v.path = path_text(v.path);
    if (v.covered_by) v.covered_by = path_text(*v.covered_by);
    out.push_back(std::move(v));
  }
  return out;
}

std::optional<std::string> home_folder() {
  if (const char* h = std::getenv("HOME"); h && *h) return std::string(h);
  if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir && *pw->pw_dir)
    return std::string(pw->pw_dir);
  return std::nullopt;
}

}  // namespace disk
