#include "disk/clean/restore_aside.hpp"

#include <unistd.h>

#include <cstring>

#include "db/ops_log.hpp"
#include "db/settings.hpp"
#include "disk/clean/admin_delete.hpp"
#include "disk/clean/aside_record.hpp"
#include "disk/clean/clean_result.hpp"
#include "disk/mounts.hpp"
#include "util/utf8.hpp"

namespace disk {

namespace {

// What a put-back can change with: this user's records, and the file systems mounted where (a
// record whose folder is on a volume not mounted waits for it). As the records' folder was seen
// after the last run that left records, which put back what it could.
constexpr const char* kWaitingKey = "disk_aside_waiting";

std::string waiting_state(const std::vector<std::string>& records) {
  std::string s;
  for (const std::string& r : records) s += r + '\n';
  s += '\n';
  for (const Mount& m : read_mounts().mounts) s += m.fs + ' ' + m.root + ' ' + m.point + '\n';
  return s;
}

// The user's line when the records' folder cannot be listed (its modes taken by an older helper's
// umask, say): whether copies wait there cannot be told.
std::string unreadable(const std::string& folder, int err) {
  return util::lossy_utf8(folder) +
         ": não é possível ler a pasta das cópias deixadas de parte por uma limpeza interrompida (" +
         std::strerror(err) + "); a próxima limpeza como administrador põe-nas de volta";
}

util::Result<void> set_waiting(db::Locked& db, const std::string& state) {
  return db.with([&](db::Connection& c) { return db::set_setting(c, kWaitingKey, state); });
}

}  // namespace

util::Result<void> restore_left_aside(db::Locked& db, const Tell& tell) {
  const std::string folder = helper_records();
  const auto records = record_names(folder, ::getuid());
  // The password is not asked again for records that could not go back while nothing they wait
  // for has changed: each start would ask it while a volume stays unplugged. Nor is the user told
  // again of a folder that still cannot be read.
  auto waiting = db.with([](db::Connection& c) { return db::get_setting(c, kWaitingKey); });
  if (!waiting) return util::fail(waiting.error());
  if (!records) {
    const std::string line = unreadable(folder, records.error());
    if (*waiting == line) return {};
    if (auto logged = log_clean(db, db::action::kDiskAdmin, false, 0, line); !logged)
      return util::fail(logged.error());
    if (tell) tell(line);
    return set_waiting(db, line);
  }
  if (records->empty()) return waiting->value_or("").empty() ? util::Result<void>{} : set_waiting(db, "");
  if (*waiting == waiting_state(*records)) return {};
  // A request of no target: the helper only puts back what it finds recorded.
  auto run = run_as_admin(AdminRequest{});
  if (!run) return util::fail(run.error());
  if (auto told = tell_put_back(db, run->reports, tell); !told) return told;
  if (run->exit_code != 0) return util::fail(run_failure(*run));
  const auto left = record_names(folder, ::getuid());
  return set_waiting(db, !left || left->empty() ? "" : waiting_state(*left));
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
