#pragma once
// The volumes the disk view offers, and the space of the volume that holds a path.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "disk/mounts.hpp"
#include "util/json.hpp"

namespace disk {

struct Volume {
  std::string path;
  std::string name;
  std::uint64_t total = 0;
  std::uint64_t free = 0;
};
util::Json to_json(const Volume& v);
util::Json to_json(const std::vector<Volume>& list);

struct VolumeSpace {
  std::uint64_t total = 0;
  std::uint64_t free = 0;  // available to an unprivileged user
};
std::optional<VolumeSpace> volume_space(const std::string& path);

inline constexpr const char* kSystemDiskName = "Disco do sistema";
inline constexpr const char* kHomeName = "Pasta pessoal";

// The mount points of external volumes: real file systems under /media, /run/media or /mnt,
// other than the one that holds "/", each once, in mount order.
std::vector<std::string> external_volumes(const MountTable& table);

// "/" as "Disco do sistema", the external volumes by their folder's name, the home folder as
// "Pasta pessoal"; each only when its space can be read and is more than 0.
std::vector<Volume> volumes(const MountTable& table, const std::optional<std::string>& home);

// The user's home folder: $HOME, else the password database's entry; none when unknown.
std::optional<std::string> home_folder();

}  // namespace disk
