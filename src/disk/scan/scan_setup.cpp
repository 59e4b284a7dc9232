/*
 * Prepares what a scan starts from, what it leaves out and how its progress reads. The computer's
 * exclusions extend the cloud ones, and the progress detail is built on the size text.
 */
#include "disk/scan/scan_setup.hpp"

#include <fmt/format.h>

#include "disk/paths.hpp"
#include "disk/scan/volumes.hpp"

namespace disk {

std::vector<std::string> cloud_excludes(const std::optional<std::string>& home) {
  if (!home) return {};
  return {join(*home, "Library/CloudStorage"), join(*home, "Library/Mobile Documents")};
}

std::vector<std::string> computer_excludes(const std::optional<std::string>& home) {
  std::vector<std::string> out = {"/System/Volumes", "/Volumes", "/dev", "/net", "/.nofollow",
                                  "/.resolve",       "/proc",    "/sys", "/run"};
  // The returned vector lives until the loop ends, so its strings can be moved out.
  for (std::string& c : cloud_excludes(home)) out.push_back(std::move(c));
  return out;
}

std::vector<std::string> computer_roots(bool include_external, const MountTable& table,
                                        const ComputerScope& scope) {
  std::vector<std::string> roots = {scope.root};
  if (include_external)
    for (std::string& v : volumes_of_their_own(table, scope)) roots.push_back(std::move(v));
  return roots;
}

std::string scan_size_text(std::uint64_t bytes) {
  // fmt rounds a binary double to nearest, ties to even, like the texts ask.
  if (bytes < 1'000'000'000) return fmt::format("{:.0f} MB", static_cast<double>(bytes) / 1e6);
  return fmt::format("{:.1f} GB", static_cast<double>(bytes) / 1e9);
}

std::string scan_progress_detail(std::uint64_t bytes, const std::string& folder) {
  return scan_size_text(bytes) + " · " + folder;
}

}  // namespace disk
