#include "disk/scan/volumes.hpp"

#include <pwd.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>

#include "disk/paths.hpp"

namespace disk {

util::Json to_json(const Volume& v) {
  util::Json j = util::Json::object();
  j["path"] = v.path;
  j["name"] = v.name;
  j["total"] = v.total;
  j["free"] = v.free;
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

std::vector<std::string> external_volumes(const MountTable& table) {
  const Mount* system = table.holding("/");
  std::vector<std::string> out;
  for (std::size_t i = 0; i < table.mounts.size(); ++i) {
    const Mount& m = table.mounts[i];
    bool place =
        (lies_under(m.point, "/media") || lies_under(m.point, "/run/media") || lies_under(m.point, "/mnt")) &&
        m.point != "/media" && m.point != "/run/media" && m.point != "/mnt";
    if (!place || is_pseudo(m.fstype)) continue;
    if (system && m.fs == system->fs) continue;  // a folder of the system disk shown again
    if (std::find(out.begin(), out.end(), m.point) != out.end()) continue;
    out.push_back(m.point);
  }
  return out;
}

std::vector<Volume> volumes(const MountTable& table, const std::optional<std::string>& home) {
  std::vector<std::pair<std::string, std::string>> offered = {{"/", kSystemDiskName}};
  for (const std::string& p : external_volumes(table)) offered.emplace_back(p, path_text(last_name(p)));
  if (home) offered.emplace_back(*home, kHomeName);
  std::vector<Volume> out;
  for (auto& [path, name] : offered) {
    auto space = volume_space(path);
    if (!space || space->total == 0) continue;
    out.push_back({path_text(path), name, space->total, space->free});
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
