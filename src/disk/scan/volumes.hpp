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
  // The volume that already shows everything this one shows (a bind mount, a FUSE view of a
  // folder of it): offered, but left out of a scan of the computer.
  std::optional<std::string> covered_by;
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

struct ExternalVolume {
  std::string path;
  // The computer's root or an earlier volume that already shows all this one shows; none for a
  // volume of its own. A folder of a local disk the computer's scan reads counts as shown by
  // the root.
  std::optional<std::string> covered_by;
};

// The mount points of external volumes: real file systems below one of the scope's external
// folders, each once, in mount order.
std::vector<ExternalVolume> external_volumes(const MountTable& table, const ComputerScope& scope = {});
// The same, without those another volume already covers: what a scan of the computer adds to
// its root.
std::vector<std::string> volumes_of_their_own(const MountTable& table, const ComputerScope& scope = {});

// "/" as "Disco do sistema", the external volumes by their folder's name, the home folder as
// "Pasta pessoal"; each only when its space can be read and is more than 0.
std::vector<Volume> volumes(const MountTable& table, const std::optional<std::string>& home);

// The user's home folder: $HOME, else the password database's entry; none when unknown.
std::optional<std::string> home_folder();

}  // namespace disk
