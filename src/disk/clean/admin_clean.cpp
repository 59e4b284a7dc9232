#include "disk/clean/admin_clean.hpp"

#include <algorithm>
#include <expected>
#include <map>

#include "db/ops_log.hpp"
#include "disk/clean/acted_path.hpp"
#include "disk/clean/admin_delete.hpp"
#include "disk/clean/empty_trash.hpp"
#include "disk/clean/helper_protocol.hpp"
#include "disk/clean/kept_copy.hpp"
#include "disk/clean/path_check.hpp"
#include "disk/clean/protection.hpp"
#include "disk/clean/restore_aside.hpp"
#include "disk/resolve.hpp"
#include "util/utf8.hpp"

namespace disk {

namespace {

constexpr const char* kStillThere = ": não foi possível apagar (proteção do sistema)";
constexpr const char* kGone = ": já não existe";

// What the helper is handed, and the texts the interface knows each target by.
struct AdminPlan {
  AdminRequest request;
  std::vector<std::string> shown;  // beside request.targets
};

// Checks every path as the user: refused ones become lines, and so do those the user cannot reach
// (gone since the scan, or out of the user's sight: nothing is there to check), the others become
// targets with what was found there.
AdminPlan plan_admin(const CleanRequest& in, CleanResult& result) {
  const std::optional<std::string> home = user_home();
  const std::vector<std::string>& paths = in.paths;
  const std::optional<DupClean> dups = dup_clean_of(in);
  const TrashOwner user = this_user();
  // Per group: its kept copy's place in request.kept, or the line's text after each of its copies.
  std::map<std::size_t, std::expected<std::size_t, std::string>> kept_at;
  AdminPlan plan;
  for (std::size_t i = 0; i < paths.size(); ++i) {
    const std::string& text = paths[i];
    if (dups && dups->refused[i]) {
      result.errors.push_back(text + *dups->refused[i]);
      continue;
    }
    auto bytes = real_bytes(in.index, text);
    if (!bytes) {
      result.errors.push_back(bytes.error().text());
      continue;
    }
    auto checked = check_target(*bytes, home);
    if (!checked) {
      result.errors.push_back(checked.error().kind == TargetError::Refused
                                  ? protected_line(text, checked.error().reason)
                                  : text + kGone);
      continue;
    }
    std::optional<std::size_t> keep;
    if (dups) {
      const std::size_t g = dups->group[i];
      if (!kept_at.contains(g)) {
        // The kept copy goes to the helper by its resolved path; already another file: refused here.
        // Protection keeps it from going, not from staying: it may be in a system folder.
        KeptCopy k = dups->kept.at(g);
        auto at = locate_target(k.path);
        if (!at || at->target != k.id) {
          kept_at[g] = std::unexpected(kept_changed(dups->kept_text.at(g)));
        } else if (in_user_trash(at->real)) {
          kept_at[g] = std::unexpected(kept_in_trash(read_mounts(), at->real, dups->kept_text.at(g), &user));
        } else {
          k.path = at->real;
          kept_at[g] = plan.request.kept.size();
          plan.request.kept.push_back(std::move(k));
        }
      }
      if (!kept_at.at(g)) {
        result.errors.push_back(text + kept_at.at(g).error());
        continue;
      }
      // Another file now (replaced): not the search's duplicate. Its bytes the helper checks.
      if (checked->target != dups->marks[i].id) {
        result.errors.push_back(text + kCopyChanged);
        continue;
      }
      keep = *kept_at.at(g);
    }
    const KeptCopy* mark = dups ? &dups->marks[i] : nullptr;
    plan.request.targets.push_back(
        {std::move(*checked), keep, mark ? mark->size : 0, mark ? mark->digest : Digest{}, mark != nullptr});
    plan.shown.push_back(text);
  }
  return plan;
}

// The figures and a line for every target that did not go, from what the helper said of it. The
// helper calls a target absent when its walk cannot reach it, also through a link swapped in or a
// folder root may not search; one the user still sees where it was checked was not deleted.
// `failure`: the text of a run that ended before it said anything of some targets (none when it
// ended with 0).
void apply_reports(const AdminPlan& plan, const HelperRun& run, const std::optional<std::string>& failure,
                   CleanResult& result) {
  std::vector<const TargetReport*> of(plan.shown.size(), nullptr);
  for (const TargetReport& r : run.reports)
    if (r.index < of.size() && r.outcome != Outcome::Restored && r.outcome != Outcome::Stranded)
      of[r.index] = &r;
  for (std::size_t i = 0; i < of.size(); ++i) {
    const std::string& shown = plan.shown[i];
    const TargetReport* r = of[i];
    const bool here = exists_here(plan.request.targets[i].checked.real);
    if (!r) {
      result.errors.push_back(failure ? shown + ": " + *failure : shown + (here ? kStillThere : kGone));
      continue;
    }
    result.freed += r->bytes;
    result.freed_approx = result.freed_approx || r->about;
    if (r->outcome == Outcome::Deleted)
      result.done += 1;
    else if (r->outcome == Outcome::Absent)
      result.errors.push_back(shown + (here ? kChangedSinceCheck : kGone));
    else
      result.errors.push_back(shown + r->tail);
  }
}

}  // namespace

util::Result<CleanResult> admin_clean(const CleanRequest& in, db::Locked& db, const Tell& tell) {
  // What a stopped run left aside goes back first, so that the plan sees each copy in its place.
  if (auto restored = restore_left_aside(db, tell); !restored) return util::fail(restored.error());
  CleanResult result;
  AdminPlan plan = plan_admin(in, result);
  auto log = [&](bool ok) {
    return log_clean(db, db::action::kDiskAdmin, ok, result.freed, admin_log_detail(result));
  };
  if (plan.request.targets.empty()) {
    if (auto r = log(result.errors.empty()); !r) return util::fail(r.error());
    return result;
  }
  auto run = run_as_admin(plan.request);
  if (!run) return util::fail(run.error());
  if (auto told = tell_put_back(db, run->reports, tell); !told) return util::fail(told.error());
  const bool said_some = std::ranges::any_of(run->reports, [](const TargetReport& r) {
    return r.outcome != Outcome::Restored && r.outcome != Outcome::Stranded;
  });
  // A run that ended badly after it had acted answers what it did, and why the rest was not.
  if (run->exit_code == 0 || said_some) {
    std::optional<std::string> failure;
    if (run->exit_code != 0) failure = run_failure(*run).text();
    apply_reports(plan, *run, failure, result);
    if (auto r = log(result.errors.empty()); !r) return util::fail(r.error());
    return result;
  }
  // A dismissed prompt deleted nothing and leaves no trace; any other failed run is logged.
  const util::Error failure = run_failure(*run);
  if (failure.code() != util::ErrorCode::Cancelled)
    if (auto r = log(false); !r) return util::fail(r.error());
  return util::fail(failure);
}

}  // namespace disk
