// The disk cleaner's commands that act on what the scan found: the duplicate search, the check
// before a deletion, the moves to the Trash, deletion with administrator rights, emptying the
// Trash.
#include <sys/stat.h>

#include <map>
#include <memory>

#include "app/command_table.hpp"
#include "db/ops_log.hpp"
#include "disk/admin_delete.hpp"
#include "disk/clean_result.hpp"
#include "disk/dup_clean.hpp"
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
constexpr const char* kUntrustedHelper = "o auxiliar de administrador não é de confiança (";
constexpr const char* kInstallIt = "); instale o programa (cmake --install) para apagar como administrador";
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
  return state.db->with([&](db::Connection& conn) {
    return db::log_op(conn, std::nullopt, action, ok, static_cast<std::int64_t>(freed), detail);
  });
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
  util::Json answer = disk::to_json(groups);
  c.state.dups->replace(std::move(groups));
  return answer;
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

// A clean started from the duplicates list names the copies it keeps (`keep`); other cleans
// send none.
std::optional<disk::DupClean> dup_clean_of(CommandContext& c, const std::vector<std::string>& paths) {
  if (!c.args.contains("keep") || c.args["keep"].is_null()) return std::nullopt;
  auto last = c.state.dups->current();
  return disk::plan_dup_clean(last ? *last : std::vector<disk::DupGroup>{}, paths, arg_texts(c.args, "keep"));
}

util::Result<util::Json> disk_trash(CommandContext& c) {
  auto index = c.state.disk->current();
  const std::vector<std::string> paths = arg_texts(c.args, "paths");
  const std::optional<disk::DupClean> dups = dup_clean_of(c, paths);
  std::map<std::size_t, std::optional<std::string>> kept_verdict;  // per group, checked once
  disk::CleanResult result;
  for (std::size_t i = 0; i < paths.size(); ++i) {
    const std::string& text = paths[i];
    if (dups) {
      if (dups->refused[i]) {
        result.errors.push_back(text + *dups->refused[i]);
        continue;
      }
      const std::size_t g = dups->group[i];
      if (!kept_verdict.contains(g))
        kept_verdict[g] = disk::kept_copy_holds(dups->kept.at(g), true)
                              ? std::nullopt
                              : std::optional(disk::kept_changed(dups->kept_text.at(g)));
      if (kept_verdict[g]) {
        result.errors.push_back(text + *kept_verdict[g]);
        continue;
      }
      if (!disk::kept_copy_holds(dups->marks[i], true)) {
        result.errors.push_back(text + disk::kCopyChanged);
        continue;
      }
    }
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

// What disk_admin_delete hands the helper, and the texts the interface knows each target by.
struct AdminPlan {
  disk::AdminRequest request;
  std::vector<std::string> shown;  // beside request.targets
};

// Checks every path as the user: refused ones become lines, those the user cannot see are left
// out (nothing is there to count), the others become targets with what was found there.
AdminPlan plan_admin(CommandContext& c, disk::CleanResult& result) {
  auto index = c.state.disk->current();
  const std::optional<std::string> home = disk::user_home();
  const std::vector<std::string> paths = arg_texts(c.args, "paths");
  const std::optional<disk::DupClean> dups = dup_clean_of(c, paths);
  std::map<std::size_t, std::optional<std::size_t>> kept_at;  // per group: its place in request.kept
  AdminPlan plan;
  for (std::size_t i = 0; i < paths.size(); ++i) {
    const std::string& text = paths[i];
    if (dups && dups->refused[i]) {
      result.errors.push_back(text + *dups->refused[i]);
      continue;
    }
    auto bytes = real_bytes(index.get(), text);
    if (!bytes) {
      result.errors.push_back(bytes.error().text());
      continue;
    }
    auto checked = disk::check_target(*bytes, home);
    if (!checked) {
      if (checked.error().kind == disk::TargetError::Refused)
        result.errors.push_back(disk::protected_line(text, checked.error().reason));
      continue;
    }
    std::optional<std::size_t> keep;
    if (dups) {
      const std::size_t g = dups->group[i];
      if (!kept_at.contains(g)) {
        // The kept copy goes to the helper by its resolved path; already another file: refused here.
        disk::KeptCopy k = dups->kept.at(g);
        auto at = disk::check_target(k.path, home);
        kept_at[g] = std::nullopt;
        if (at && at->target == k.id) {
          k.path = at->real;
          kept_at[g] = plan.request.kept.size();
          plan.request.kept.push_back(std::move(k));
        }
      }
      if (!kept_at[g]) {
        result.errors.push_back(text + disk::kept_changed(dups->kept_text.at(g)));
        continue;
      }
      // Another file now (replaced): not the search's duplicate. Its bytes the helper checks.
      if (checked->target != dups->marks[i].id) {
        result.errors.push_back(text + disk::kCopyChanged);
        continue;
      }
      keep = kept_at[g];
    }
    const disk::KeptCopy* mark = dups ? &dups->marks[i] : nullptr;
    plan.request.targets.push_back(
        {std::move(*checked), keep, mark ? mark->size : 0, mark ? mark->digest : disk::Digest{}});
    plan.shown.push_back(text);
  }
  return plan;
}

// The figures and lines from what the helper said of each target. The helper calls a target
// absent when its walk cannot reach it, also through a link swapped in or a folder root may not
// search; one the user still sees where it was checked was not deleted.
void apply_reports(const AdminPlan& plan, const disk::HelperRun& run, disk::CleanResult& result) {
  for (const disk::TargetReport& r : run.reports) {
    if (r.index >= plan.shown.size()) continue;
    result.freed += r.bytes;
    if (r.outcome == disk::Outcome::Deleted) result.done += 1;
    if (r.outcome == disk::Outcome::Refused || r.outcome == disk::Outcome::Failed)
      result.errors.push_back(plan.shown[r.index] + r.tail);
    if (r.outcome == disk::Outcome::Absent && disk::exists_here(plan.request.targets[r.index].checked.real))
      result.errors.push_back(plan.shown[r.index] + disk::kChangedSinceCheck);
  }
}

util::Result<util::Json> disk_admin_delete(CommandContext& c) {
  disk::CleanResult result;
  AdminPlan plan = plan_admin(c, result);
  auto log = [&](bool ok) {
    return log_row(c.state, db::action::kDiskAdmin, ok, result.freed, disk::admin_log_detail(result));
  };
  if (plan.request.targets.empty()) {
    if (auto r = log(result.errors.empty()); !r) return util::fail(r.error());
    return disk::to_json(result);
  }
  disk::Elevation how = disk::elevation();
  auto helper = disk::trusted_helper(how.helper);
  if (!helper) return util::fail(std::string(kUntrustedHelper) + helper.error().text() + kInstallIt);
  how.helper = std::move(*helper);
  auto run = disk::run_helper(how, plan.request);
  if (!run) return util::fail(run.error());
  apply_reports(plan, *run, result);
  if (run->exit_code == 0) {
    // Not in the report: nothing says it went.
    std::vector<bool> reported(plan.shown.size(), false);
    for (const disk::TargetReport& r : run->reports)
      if (r.index < reported.size()) reported[r.index] = true;
    for (std::size_t i = 0; i < reported.size(); ++i)
      if (!reported[i] && disk::exists_here(plan.request.targets[i].checked.real))
        result.errors.push_back(plan.shown[i] + kStillThere);
    if (auto r = log(result.errors.empty()); !r) return util::fail(r.error());
    return disk::to_json(result);
  }
  const bool dismissed = run->exit_code == disk::kPromptDismissed;
  // A dismissed prompt deleted nothing and leaves no trace; any other failed run still says in
  // the log what went before it failed.
  if (!dismissed || result.done > 0 || result.freed > 0)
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
