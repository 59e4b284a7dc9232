// The disk scan commands and the size-tree and volume queries.
#include <sys/stat.h>

#include <memory>
#include <optional>
#include <thread>

#include "app/command_table.hpp"
#include "disk/paths.hpp"
#include "disk/resolve.hpp"
#include "disk/scan/scan.hpp"
#include "disk/scan/scan_setup.hpp"
#include "disk/scan/tree.hpp"
#include "disk/scan/volumes.hpp"
#include "jobs/progress.hpp"
#include "util/utf8.hpp"

namespace app {

namespace {

constexpr const char* kNoScan = "analise uma pasta primeiro";

std::optional<std::string> home_of(const AppState& state) {
  if (!state.paths.home_dir.empty()) return state.paths.home_dir;
  return disk::home_folder();
}

// Runs the scan, sends "fim" and keeps the index; the slot is released by the frame after.
util::Result<util::Json> scan_and_keep(CommandContext& c, const std::vector<std::string>& roots,
                                       const std::optional<std::string>& display_root,
                                       const std::vector<std::string>& exclusions) {
  std::shared_ptr<std::atomic<bool>> cancel = c.state.cancel;
  std::shared_ptr<DiskSlot> slot = c.state.disk;
  jobs::EventSink& events = c.desktop;
  auto progress = [&events](std::uint64_t files, std::uint64_t bytes, const std::string& folder) {
    jobs::emit_progress(events,
                        jobs::progress("disk", "a ler", files, 0, disk::scan_progress_detail(bytes, folder)));
  };
  disk::ScanResult result = disk::scan_roots(roots, display_root, exclusions, *cancel, progress);
  jobs::emit_progress(events, jobs::progress("disk", jobs::kLastStage, 1, 1, ""));
  auto old = slot->replace(std::make_shared<const disk::DiskIndex>(std::move(result.index)));
  // The previous index (a million entries take tens of ms to free) is let go on a thread of its
  // own, so the answer does not wait for it; it holds nothing but its own memory.
  if (old) std::thread([old = std::move(old)]() mutable { old.reset(); }).detach();
  return disk::to_json(result.report);
}

// A path text from the interface as the bytes it stands for (see disk::resolve_path).
util::Result<std::string> path_bytes(AppState& state, const std::string& text) {
  auto index = state.disk->current();
  if (!index) return text;
  return disk::resolve_path(*index, text);
}

util::Result<util::Json> disk_scan(CommandContext& c) {
  const std::string text = arg_text(c.args, "root");
  auto root = text.find(util::kReplacementCharacter) == std::string::npos ? util::Result<std::string>(text)
                                                                          : path_bytes(c.state, text);
  if (!root) return util::fail(root.error());
  struct stat st;
  if (root->find('\0') != std::string::npos || ::stat(root->c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
    return util::fail(text + " não é uma pasta");
  return scan_and_keep(c, {*root}, std::nullopt, disk::cloud_excludes(home_of(c.state)));
}

util::Result<util::Json> disk_scan_computer(CommandContext& c) {
  std::vector<std::string> roots =
      disk::computer_roots(arg_bool(c.args, "includeExternal"), disk::read_mounts());
  std::optional<std::string> display;
  if (roots.size() > 1) display = disk::kComputerRoot;
  return scan_and_keep(c, roots, display, disk::computer_excludes(home_of(c.state)));
}

util::Result<util::Json> disk_children(CommandContext& c) {
  auto index = c.state.disk->current();
  if (!index) return util::fail(kNoScan);
  auto path = disk::resolve_path(*index, arg_text(c.args, "path"));
  if (!path) return util::fail(path.error());
  return disk::to_json(disk::children_of(*index, *path));
}

util::Result<util::Json> disk_node(CommandContext& c) {
  auto index = c.state.disk->current();
  if (!index) return util::fail(kNoScan);
  const std::string text = arg_text(c.args, "path");
  auto path = disk::resolve_path(*index, text);
  if (!path) return util::fail(path.error());
  if (!index->dir(disk::normalize(*path))) return util::fail(text + " não foi analisada");
  disk::Node node = disk::dir_node(*index, *path);
  node.path = text;
  node.has_children = true;
  return disk::to_json(node);
}

}  // namespace

void add_disk_commands(std::vector<Command>& table) {
  table.push_back({.name = "disk_scan",
                   .args = {{.key = "root", .type = ArgType::Text}},
                   .runs = Runs::Background,
                   .slot = true,
                   .handler = disk_scan});
  table.push_back({.name = "disk_scan_computer",
                   .args = {{.key = "includeExternal", .type = ArgType::Bool}},
                   .runs = Runs::Background,
                   .slot = true,
                   .handler = disk_scan_computer});
  table.push_back(
      {.name = "disk_children", .args = {{.key = "path", .type = ArgType::Text}}, .handler = disk_children});
  table.push_back(
      {.name = "disk_node", .args = {{.key = "path", .type = ArgType::Text}}, .handler = disk_node});
  table.push_back({.name = "disk_volumes", .handler = [](CommandContext& c) -> util::Result<util::Json> {
                     return disk::to_json(disk::volumes(disk::read_mounts(), home_of(c.state)));
                   }});
}

}  // namespace app
