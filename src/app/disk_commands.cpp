// The disk scan commands, the size-tree and volume queries and the duplicate search. Their work
// is disk/'s; these read the arguments, keep what a scan or a search found, and answer in JSON.
#include <memory>
#include <optional>
#include <thread>

#include "app/command_table.hpp"
#include "disk/duplicate_search.hpp"
#include "disk/paths.hpp"
#include "disk/scan/scan_command.hpp"
#include "disk/scan/tree.hpp"
#include "disk/scan/volumes.hpp"
#include "jobs/progress.hpp"

namespace app {

namespace {

std::optional<std::string> home_of(const AppState& state) {
  if (!state.paths.home_dir.empty()) return state.paths.home_dir;
  return disk::home_folder();
}

// A disk job's reports sent as the progress events of `job`.
class ProgressEvents final : public disk::JobProgress {
 public:
  ProgressEvents(jobs::EventSink& events, jobs::Job job) : events_(events), job_(job) {}
  void report(std::string_view stage, std::uint64_t done, std::uint64_t total,
              const std::string& detail) override {
    jobs::emit_progress(events_, jobs::progress(job_, stage, done, total, detail));
  }
  void ended() override { jobs::emit_progress(events_, jobs::progress(job_, jobs::kLastStage, 1, 1, "")); }

 private:
  jobs::EventSink& events_;
  jobs::Job job_;
};

// Keeps the scan's index in `slot` and answers its report; the slot is released by the frame after.
util::Json keep(DiskSlot& slot, disk::ScanResult result) {
  auto old = slot.replace(std::make_shared<const disk::DiskIndex>(std::move(result.index)));
  // The previous index (a million entries take tens of ms to free) is let go on a thread of its
  // own, so the answer does not wait for it; it holds nothing but its own memory.
  if (old) std::thread([old = std::move(old)]() mutable { old.reset(); }).detach();
  return disk::to_json(result.report);
}

// A scan holds its own share of the cancel flag and the slot for as long as it runs.
util::Result<util::Json> disk_scan(CommandContext& c) {
  std::shared_ptr<std::atomic<bool>> cancel = c.state.cancel;
  std::shared_ptr<DiskSlot> slot = c.state.disk;
  ProgressEvents progress(c.desktop, jobs::Job::Disk);
  // The last scan's index is held only for the call: the slot lets it go once the new one is in.
  auto result =
      disk::scan_folder(arg_text(c.args, "root"), slot->current().get(), home_of(c.state), *cancel, progress);
  if (!result) return util::fail(result.error());
  return keep(*slot, std::move(*result));
}

util::Result<util::Json> disk_scan_computer(CommandContext& c) {
  std::shared_ptr<std::atomic<bool>> cancel = c.state.cancel;
  std::shared_ptr<DiskSlot> slot = c.state.disk;
  ProgressEvents progress(c.desktop, jobs::Job::Disk);
  return keep(*slot,
              disk::scan_computer(arg_bool(c.args, "includeExternal"), home_of(c.state), *cancel, progress));
}

util::Result<util::Json> disk_children(CommandContext& c) {
  auto nodes = disk::children_at(c.state.disk->current().get(), arg_text(c.args, "path"));
  if (!nodes) return util::fail(nodes.error());
  return disk::to_json(*nodes);
}

util::Result<util::Json> disk_node(CommandContext& c) {
  auto node = disk::node_at(c.state.disk->current().get(), arg_text(c.args, "path"));
  if (!node) return util::fail(node.error());
  return disk::to_json(*node);
}

util::Result<util::Json> disk_duplicates(CommandContext& c) {
  ProgressEvents progress(c.desktop, jobs::Job::Dups);
  auto groups = disk::search_duplicates(c.state.disk->current().get(), arg_u64(c.args, "minSize"),
                                        *c.state.cancel, progress);
  if (!groups) return util::fail(groups.error());
  util::Json answer = disk::to_json(*groups);
  c.state.dups->replace(std::make_shared<const std::vector<disk::DupGroup>>(std::move(*groups)));
  return answer;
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
  table.push_back({.name = "disk_duplicates",
                   .args = {{.key = "minSize", .type = ArgType::U64}},
                   .runs = Runs::Background,
                   .slot = true,
                   .handler = disk_duplicates});
}

}  // namespace app
