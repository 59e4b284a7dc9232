#include "disk/clean/admin_clean.hpp"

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
#include "disk/resolve.hpp"
#include "util/utf8.hpp"

namespace disk {

namespace {

constexpr const char* kPromptDismissedText = "cancelado: a senha de administrador não foi dada";
constexpr const char* kSystemRefused = "o sistema recusou: ";
constexpr const char* kStillThere = ": não foi possível apagar (proteção do sistema)";
constexpr const char* kUntrustedHelper = "o auxiliar de administrador não é de confiança (";
constexpr const char* kInstallIt = "); instale o programa (cmake --install) para apagar como administrador";

// What the helper is handed, and the texts the interface knows each target by.
struct AdminPlan {
  AdminRequest request;
  std::vector<std::string> shown;  // beside request.targets
};

// Checks every path as the user: refused ones become lines, those the user cannot see are left
// out (nothing is there to count), the others become targets with what was found there.
AdminPlan plan_admin(const CleanRequest& in, CleanResult& result) {
  const std::optional<std::string> home = user_home();
  const std::vector<std::string>& paths = in.paths;
  const std::optional<DupClean> dups = dup_clean_of(in);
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
      if (checked.error().kind == TargetError::Refused)
        result.errors.push_back(protected_line(text, checked.error().reason));
      continue;
    }
    std::optional<std::size_t> keep;
    if (dups) {
      const std::size_t g = dups->group[i];
      if (!kept_at.contains(g)) {
        // The kept copy goes to the helper by its resolved path; already another file: refused here.
        KeptCopy k = dups->kept.at(g);
        auto at = check_target(k.path, home);
        if (!at || at->target != k.id) {
          kept_at[g] = std::unexpected(kept_changed(dups->kept_text.at(g)));
        } else if (in_user_trash(at->real)) {
          kept_at[g] = std::unexpected(kept_in_trash(dups->kept_text.at(g)));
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

// The figures and lines from what the helper said of each target. The helper calls a target
// absent when its walk cannot reach it, also through a link swapped in or a folder root may not
// search; one the user still sees where it was checked was not deleted.
void apply_reports(const AdminPlan& plan, const HelperRun& run, CleanResult& result) {
  for (const TargetReport& r : run.reports) {
    if (r.index >= plan.shown.size()) continue;
    result.freed += r.bytes;
    if (r.outcome == Outcome::Deleted) result.done += 1;
    if (r.outcome == Outcome::Refused || r.outcome == Outcome::Failed)
      result.errors.push_back(plan.shown[r.index] + r.tail);
    if (r.outcome == Outcome::Absent && exists_here(plan.request.targets[r.index].checked.real))
      result.errors.push_back(plan.shown[r.index] + kChangedSinceCheck);
  }
}

}  // namespace

util::Result<CleanResult> admin_clean(const CleanRequest& in, db::Locked& db) {
  CleanResult result;
  AdminPlan plan = plan_admin(in, result);
  auto log = [&](bool ok) {
    return log_clean(db, db::action::kDiskAdmin, ok, result.freed, admin_log_detail(result));
  };
  if (plan.request.targets.empty()) {
    if (auto r = log(result.errors.empty()); !r) return util::fail(r.error());
    return result;
  }
  Elevation how = elevation();
  auto helper = trusted_helper(how.helper);
  if (!helper) return util::fail(std::string(kUntrustedHelper) + helper.error().text() + kInstallIt);
  how.helper = std::move(*helper);
  auto run = run_helper(how, plan.request);
  if (!run) return util::fail(run.error());
  apply_reports(plan, *run, result);
  if (run->exit_code == 0) {
    // Not in the report: nothing says it went.
    std::vector<bool> reported(plan.shown.size(), false);
    for (const TargetReport& r : run->reports)
      if (r.index < reported.size()) reported[r.index] = true;
    for (std::size_t i = 0; i < reported.size(); ++i)
      if (!reported[i] && exists_here(plan.request.targets[i].checked.real))
        result.errors.push_back(plan.shown[i] + kStillThere);
    if (auto r = log(result.errors.empty()); !r) return util::fail(r.error());
    return result;
  }
  const bool dismissed = run->exit_code == kPromptDismissed;
  // A dismissed prompt deleted nothing and leaves no trace; any other failed run still says in
  // the log what went before it failed.
  if (!dismissed || result.done > 0 || result.freed > 0)
    if (auto r = log(false); !r) return util::fail(r.error());
  if (dismissed) return util::fail(kPromptDismissedText, util::ErrorCode::Cancelled);
  return util::fail(kSystemRefused + std::string(util::trim_white(run->error_output)));
}

}  // namespace disk
