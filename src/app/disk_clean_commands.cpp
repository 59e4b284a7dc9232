// The disk cleaner's commands that act on what the scan found: the check before a deletion, the
// moves to the Trash, deletion with administrator rights, emptying the Trash. The checks and
// deletions themselves are disk/clean's; these only read the arguments and answer in JSON.
#include <cstdio>
#include <memory>
#include <mutex>
#include <thread>

#include "app/command_table.hpp"
#include "disk/clean/admin_clean.hpp"
#include "disk/clean/clean_request.hpp"
#include "disk/clean/duplicates.hpp"
#include "disk/clean/empty_trash.hpp"
#include "disk/clean/path_check.hpp"
#include "disk/clean/restore_aside.hpp"
#include "disk/clean/trash_clean.hpp"

namespace app {

namespace {

constexpr const char* kNoRelaunch = "no Linux, o Molvara pede a senha de administrador só quando é preciso";
constexpr const char* kCleanRunning = "já há uma limpeza em curso: espere que termine";

// A clean of the disk runs only while no other one does; a second one is refused at once (one
// waiting behind a password prompt would hold a thread for as long as the prompt stays open).
template <class Work>
util::Result<util::Json> one_clean(CommandContext& c, Work work) {
  std::unique_lock lock(*c.state.cleaning, std::try_to_lock);
  if (!lock.owns_lock()) return util::fail(kCleanRunning);
  return work();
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

util::Result<util::Json> disk_trash(CommandContext& c) {
  return one_clean(c, [&c] { return clean_picked(c, disk::trash_clean); });
}

// What the user is told of copies put back: a desktop notification.
disk::Tell told_through(jobs::EventSink& events) {
  return [&events](const std::string& body) { events.notify(disk::kPutBackTitle, body); };
}

util::Result<util::Json> disk_admin_delete(CommandContext& c) {
  return one_clean(c, [&c] {
    return clean_picked(c, [&c](const disk::CleanRequest& request, db::Locked& db) {
      return disk::admin_clean(request, db, told_through(c.desktop));
    });
  });
}

util::Result<util::Json> disk_empty_trash(CommandContext& c) {
  return one_clean(c, [&c]() -> util::Result<util::Json> {
    if (auto r = disk::empty_user_trash(*c.state.db); !r) return util::fail(r.error());
    return util::Json(nullptr);
  });
}

}  // namespace

void restore_left_aside_at_start(const AppState& state, jobs::EventSink& events) {
  std::thread([db = state.db, cleaning = state.cleaning, &events] {
    std::lock_guard lock(*cleaning);
    if (auto r = disk::restore_left_aside(*db, told_through(events)); !r)
      std::fprintf(stderr, "molvara: as cópias deixadas de parte não voltaram: %s\n",
                   r.error().text().c_str());
  }).detach();
}

void add_disk_clean_commands(std::vector<Command>& table) {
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
