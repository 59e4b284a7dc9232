// The disk cleaner's commands that act on what the scan found: the duplicate search, the check
// before a deletion, the moves to the Trash, deletion with administrator rights, emptying the
// Trash.
#include <sys/stat.h>

#include <memory>

#include "app/command_table.hpp"
#include "db/ops_log.hpp"
#include "disk/admin_delete.hpp"
#include "disk/clean_result.hpp"
#include "disk/duplicates.hpp"
#include "disk/empty_trash.hpp"
#include "disk/path_check.hpp"
#include "disk/paths.hpp"
#include "disk/protection.hpp"
#include "disk/resolve.hpp"
#include "disk/trash.hpp"
#include "jobs/progress.hpp"
#include "util/utf8.hpp"

namespace app {

namespace {

constexpr const char* kNoScan = "analise uma pasta primeiro";
constexpr const char* kPromptDismissed = "cancelado: a senha de administrador não foi dada";
constexpr const char* kSystemRefused = "o sistema recusou: ";
constexpr const char* kTrashRefused = "o sistema recusou esvaziar o Lixo: ";
constexpr const char* kStillThere = ": não foi possível apagar (proteção do sistema)";
constexpr const char* kNoRelaunch = "no Linux, o Molvara pede a senha de administrador só quando é preciso";

// The bytes a path text from the interface stands for. A text with U+FFFD names no file by
// itself: only the scan can say which one it stands for.
util::Result<std::string> real_bytes(const disk::DiskIndex* index, const std::string& text) {
  if (text.find(util::kReplacementCharacter) == std::string::npos) return text;
  if (!index) return util::fail(text + " não corresponde a nenhum item da última análise");
  return disk::resolve_path(*index, text);
}

util::Result<void> log_row(AppState& state, const char* action, bool ok, std::uint64_t freed,
                           const std::string& detail) {
  std::lock_guard lock(state.db->mutex);
  return db::log_op(state.db->conn, std::nullopt, action, ok, static_cast<std::int64_t>(freed), detail);
}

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
  return disk::to_json(groups);
}

util::Result<util::Json> disk_check(CommandContext& c) {
  auto index = c.state.disk->current();
  const std::optional<std::string> home = disk::user_home();
  std::vector<disk::PathCheck> checks;
  for (const std::string& text : arg_texts(c.args, "paths")) {
    disk::PathCheck check;
    check.path = text;
    auto bytes = real_bytes(index.get(), text);
    if (!bytes) {
      check.needs_admin = true;
      check.protected_reason = bytes.error().text();
      checks.push_back(std::move(check));
      continue;
    }
    const disk::DirStat* measured = index ? index->dir(disk::normalize(*bytes)) : nullptr;
    check.size = measured ? measured->size : disk::size_of(*bytes);
    struct stat st;
    check.is_dir =
        bytes->find('\0') == std::string::npos && ::stat(bytes->c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    check.needs_admin = disk::needs_admin(*bytes);
    check.protected_reason = disk::deletion_refusal(*bytes, home);
    checks.push_back(std::move(check));
  }
  return disk::to_json(checks);
}

util::Result<util::Json> disk_trash(CommandContext& c) {
  auto index = c.state.disk->current();
  disk::CleanResult result;
  for (const std::string& text : arg_texts(c.args, "paths")) {
    auto bytes = real_bytes(index.get(), text);
    if (!bytes)
      result.errors.push_back(bytes.error().text());
    else
      disk::trash_one(text, *bytes, result);
  }
  if (auto r = log_row(c.state, db::action::kDiskToTrash, result.errors.empty(), result.freed,
                       disk::trash_log_detail(result));
      !r)
    return util::fail(r.error());
  return disk::to_json(result);
}

struct AdminTarget {
  std::string text;
  std::string bytes;
  std::uint64_t size = 0;
  bool existed = false;
};

util::Result<util::Json> disk_admin_delete(CommandContext& c) {
  auto index = c.state.disk->current();
  const std::optional<std::string> home = disk::user_home();
  disk::CleanResult result;
  std::vector<AdminTarget> targets;
  for (const std::string& text : arg_texts(c.args, "paths")) {
    auto bytes = real_bytes(index.get(), text);
    if (!bytes) {
      result.errors.push_back(bytes.error().text());
    } else if (auto reason = disk::deletion_refusal(*bytes, home)) {
      result.errors.push_back(disk::protected_line(text, *reason));
    } else {
      targets.push_back({text, *bytes});
    }
  }
  auto log = [&](bool ok) {
    return log_row(c.state, db::action::kDiskAdmin, ok, result.freed, disk::admin_log_detail(result));
  };
  if (targets.empty()) {
    if (auto r = log(result.errors.empty()); !r) return util::fail(r.error());
    return disk::to_json(result);
  }
  std::vector<std::string> paths;
  for (AdminTarget& t : targets) {
    t.existed = disk::exists_here(t.bytes);
    t.size = t.existed ? disk::size_of(t.bytes) : 0;
    paths.push_back(t.bytes);
  }
  auto run = disk::run_helper(disk::elevation(), paths);
  if (!run) return util::fail(run.error());
  // Only what was there before and is gone now was deleted, whatever the exit code says.
  for (const AdminTarget& t : targets) {
    if (!t.existed) continue;
    if (disk::exists_here(t.bytes)) {
      if (run->exit_code == 0) result.errors.push_back(t.text + kStillThere);
      continue;
    }
    result.done += 1;
    result.freed += t.size;
  }
  if (run->exit_code == 0) {
    if (auto r = log(result.errors.empty()); !r) return util::fail(r.error());
    return disk::to_json(result);
  }
  const bool dismissed = run->exit_code == disk::kPromptDismissed;
  // A dismissed prompt deleted nothing and leaves no trace; any other failed run still says in
  // the log what went before it failed.
  if (!dismissed || result.done > 0)
    if (auto r = log(false); !r) return util::fail(r.error());
  if (dismissed) return util::fail(kPromptDismissed, util::ErrorCode::Cancelled);
  return util::fail(kSystemRefused + std::string(util::trim_white(run->error_output)));
}

util::Result<util::Json> disk_empty_trash(CommandContext& c) {
  if (auto r = disk::empty_trash(disk::read_mounts()); !r)
    return util::fail(kTrashRefused + r.error().text());
  if (auto r = log_row(c.state, db::action::kTrashEmptied, true, 0, "Lixo do sistema esvaziado"); !r)
    return util::fail(r.error());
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
  table.push_back(
      {.name = "disk_trash",
       .args = {{.key = "paths", .type = ArgType::TextList}, {.key = "confirmed", .type = ArgType::Bool}},
       .runs = Runs::Background,
       .confirmed = true,
       .handler = disk_trash});
  table.push_back(
      {.name = "disk_admin_delete",
       .args = {{.key = "paths", .type = ArgType::TextList}, {.key = "confirmed", .type = ArgType::Bool}},
       .runs = Runs::Background,
       .confirmed = true,
       .handler = disk_admin_delete});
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
