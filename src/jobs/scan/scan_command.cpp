/*
 * Runs a scan by account id and records its outcome: looks the account up, hands it to
 * scan_account and writes one log row, whether the scan succeeded or failed. An unknown account
 * ends it before any event or log row.
 */
#include "jobs/scan/scan_command.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "db/accounts.hpp"
#include "db/ops_log.hpp"
#include "jobs/progress.hpp"
#include "jobs/scan/scan_account.hpp"

namespace jobs {

std::string scan_log_detail(const std::string& label, const ScanSummary& s) {
  std::string suffix;
  // With five errors the line still counts 5 but quotes the first three.
  const std::size_t shown = std::min<std::size_t>(3, s.errors.size());
  for (std::size_t i = 0; i < shown; ++i) suffix += (i ? " | " : ": ") + s.errors[i];
  return fmt::format("{} · {} pastas · {} novas ({} sem estrutura) · {} removidas · {} erros{}", label,
                     s.folders, s.new_messages, s.partial, s.removed_messages, s.errors.size(), suffix);
}

util::Result<ScanSummary> scan_command(db::Locked& db, const std::string& account_id,
                                       std::atomic<bool>& cancel, EventSink& events) {
  auto account = db.with([&](db::Connection& c) { return db::get_account(c, account_id); });
  if (!account) return util::fail(account.error());
  auto scanned = scan_account(db, *account, cancel, events);
  // Sent for a failure only, as a finished scan reports its own end.
  if (!scanned) emit_progress(events, progress(Job::Scan, kLastStage, 0, 0, "", account->id));
  // A cancelled scan is logged as not ok, since the cancellation stands among its errors.
  const bool ok = scanned && scanned->errors.empty();
  const std::string detail = scanned ? scan_log_detail(account->label, *scanned)
                                     : fmt::format("{}: {}", account->label, scanned.error().text());
  auto logged = db.with(
      [&](db::Connection& c) { return db::log_op(c, account->id, db::action::kScan, ok, 0, detail); });
  if (!logged) return util::fail(logged.error());
  return scanned;
}

}  // namespace jobs
