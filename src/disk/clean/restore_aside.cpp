#include "disk/clean/restore_aside.hpp"

#include <unistd.h>

#include "db/ops_log.hpp"
#include "disk/clean/admin_delete.hpp"
#include "disk/clean/aside_record.hpp"
#include "disk/clean/clean_result.hpp"

namespace disk {

util::Result<void> restore_left_aside(db::Locked& db, const Tell& tell) {
  if (!has_records(::getuid())) return {};
  // A request of no target: the helper only puts back what it finds recorded.
  auto run = run_as_admin(AdminRequest{});
  if (!run) return util::fail(run.error());
  if (auto told = tell_put_back(db, run->reports, tell); !told) return told;
  if (run->exit_code != 0) return util::fail(run_failure(*run));
  return {};
}

util::Result<void> tell_put_back(db::Locked& db, const std::vector<TargetReport>& reports, const Tell& tell) {
  std::string detail, body;
  bool all_back = true;
  for (const TargetReport& r : reports) {
    if (r.outcome != Outcome::Restored && r.outcome != Outcome::Stranded) continue;
    all_back = all_back && r.outcome == Outcome::Restored;
    detail += (detail.empty() ? "" : " · ") + r.tail;
    body += (body.empty() ? "" : "\n") + r.tail;
  }
  if (detail.empty()) return {};
  if (auto logged = log_clean(db, db::action::kDiskAdmin, all_back, 0, detail); !logged)
    return util::fail(logged.error());
  if (tell) tell(body);
  return {};
}

}  // namespace disk
