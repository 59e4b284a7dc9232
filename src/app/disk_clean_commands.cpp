// The disk cleaner's commands that act on what the scan found: the duplicate search, the check
// before a deletion, the moves to the Trash, deletion with administrator rights, emptying the
// Trash. The checks and deletions themselves are disk/clean's; these only read the arguments and
// answer in JSON.
#include <memory>

#include "app/command_table.hpp"
#include "disk/clean/admin_clean.hpp"
#include "disk/clean/clean_request.hpp"
#include "disk/clean/duplicates.hpp"
#include "disk/clean/empty_trash.hpp"
#include "disk/clean/path_check.hpp"
#include "disk/clean/trash_clean.hpp"
#include "jobs/progress.hpp"

namespace app {

namespace {

constexpr const char* kNoScan = "analise uma pasta primeiro";
constexpr const char* kNoRelaunch = "no Linux, o Molvara pede a senha de administrador só quando é preciso";

util::Result<util::Json> disk_duplicates(CommandContext& c) {
  auto index = c.state.disk->current();
  if (!index) return util::fail(kNoScan);
  jobs::EventSink& events = c.desktop;
  std::vector<disk::DupCandidate> candidates = disk::dup_candidates(*index, arg_u64(c.args, "minSize"));
  auto progress = [&events](std::uint64_t done, std::uint64_t total, const std::string& first) {
    jobs::emit_progress(events, jobs::progress("dups", "a comparar", done, total, first));
  };
  std::vector<disk::DupGroup> groups = disk::duplicates(candidates, *c.state.cancel, progress);
  jobs::emit_progress(events, jobs::progress("dups", jobs::kLastStage, 1, 1, ""));
  util::Json answer = disk::to_json(groups);
  c.state.dups->replace(std::make_shared<const std::vector<disk::DupGroup>>(std::move(groups)));
  return answer;
}

util::Result<util::Json> disk_check(CommandContext& c) {
  auto index = c.state.disk->current();
  return disk::to_json(disk::check_paths(index.get(), arg_texts(c.args, "paths")));
}

// A deletion of picked paths: the shared pointers hold the last scan and the last duplicate
// search for as long as the clean reads them.
template <class Clean>
util::Result<util::Json> clean_picked(CommandContext& c, Clean clean) {
  auto index = c.state.disk->current();
  disk::CleanRequest request{.paths = arg_texts(c.args, "paths"), .index = index.get()};
  std::shared_ptr<const std::vector<disk::DupGroup>> last;
  // A clean started from the duplicates list names the copies it keeps (`keep`); other cleans
  // send none.
  if (c.args.contains("keep") && !c.args["keep"].is_null()) {
    last = c.state.dups->current();
    request.keep = arg_texts(c.args, "keep");
    request.last_search = last.get();
  }
  auto result = clean(request, *c.state.db);
  if (!result) return util::fail(result.error());
  return disk::to_json(*result);
}

util::Result<util::Json> disk_trash(CommandContext& c) { return clean_picked(c, disk::trash_clean); }

util::Result<util::Json> disk_admin_delete(CommandContext& c) { return clean_picked(c, disk::admin_clean); }

util::Result<util::Json> disk_empty_trash(CommandContext& c) {
  if (auto r = disk::empty_user_trash(*c.state.db); !r) return util::fail(r.error());
  return util::Json(nullptr);
}

}  // namespace

void add_disk_clean_commands(std::vector<Command>& table) {
  table.push_back({.name = "disk_duplicates",
                   .args = {{.key = "minSize", .type = ArgType::U64}},
                   .runs = Runs::Background,
                   .slot = true,
                   .handler = disk_duplicates});
  table.push_back(
      {.name = "disk_check", .args = {{.key = "paths", .type = ArgType::TextList}}, .handler = disk_check});
  // The two deletions of picked paths: `keep` names the kept copies of a duplicate clean.
  using Deletion = std::pair<const char*, Handler>;
  for (const Deletion& d :
       {Deletion{"disk_trash", disk_trash}, Deletion{"disk_admin_delete", disk_admin_delete}})
    table.push_back({.name = d.first,
                     .args = {{.key = "paths", .type = ArgType::TextList},
                              {.key = "keep", .type = ArgType::TextList, .optional = true},
                              {.key = "confirmed", .type = ArgType::Bool}},
                     .runs = Runs::Background,
                     .confirmed = true,
                     .handler = d.second});
  // Off the main thread: emptying a large Trash takes long, and the window must not freeze.
  table.push_back({.name = "disk_empty_trash",
                   .args = {{.key = "confirmed", .type = ArgType::Bool}},
                   .runs = Runs::Background,
                   .confirmed = true,
                   .handler = disk_empty_trash});
  table.push_back({.name = "relaunch_as_admin", .handler = [](CommandContext&) -> util::Result<util::Json> {
                     return util::fail(kNoRelaunch);
                   }});
}

}  // namespace app
