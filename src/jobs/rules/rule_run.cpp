/*
 * Carries out a stored rule from lookup to notification. execute_rule finds the rule, asks
 * still_wanted, lets perform do the work and turns its answer into one summary for both the row
 * and the notification. perform scans before it works out the cutoff and the folders, so that the
 * selection which follows in archive or strip works on a refreshed index. Errors in perform come
 * back as values, so they too end in a recorded run with a next date.
 */
#include "jobs/rules/rule_run.hpp"

#include <chrono>
#include <limits>
#include <optional>
#include <vector>

#include "db/accounts.hpp"
#include "db/messages.hpp"
#include "db/rules.hpp"
#include "jobs/archive/archive_run.hpp"
#include "jobs/attachments/attachment_run.hpp"
#include "jobs/purge/purge_trash.hpp"
#include "jobs/rules/rule_save.hpp"
#include "jobs/rules/rule_summary.hpp"
#include "jobs/scan/scan_account.hpp"

namespace jobs {

namespace {

constexpr std::int64_t kDay = 86'400;
constexpr std::int64_t kDefaultMinSize = 5'000'000;

bool given(const std::optional<std::string>& destination) { return destination && !destination->empty(); }

util::Result<std::vector<std::string>> folder_list(db::Locked& db, const db::Rule& rule) {
  // Folders named in the rule win; otherwise the account's defaults are looked up at each run. The
  // list may be empty, which archive and strip both take as nothing to do.
  if (!rule.params.folders.empty()) return rule.params.folders;
  return db.with([&](db::Connection& c) { return db::default_folders(c, rule.account_id); });
}

util::Result<RunResult> archive(const RuleRun& run, const db::Rule& rule, std::int64_t cutoff,
                                std::vector<std::string> folders) {
  // The stored word is parsed again at run time, so an unknown mode fails before the archive
  // starts. ServerFolder is the one mode accepted without a destination.
  auto mode = rule_archive_mode(rule.params.mode);
  if (!mode) return util::fail(mode.error());
  if (*mode != ArchiveMode::ServerFolder && !given(rule.params.destination))
    return util::fail("a regra não tem pasta de destino para o arquivo");
  // No folder to take from is nothing to do: the archive reads an empty list as every folder, the
  // Junk and the Drafts with them (an account whose own folders no scan could open yet).
  if (folders.empty()) return RunResult{};
  const ArchiveRequest request{rule.account_id, cutoff, std::move(folders), *mode, rule.params.destination};
  return run_archive(run.db, request, run.cancel, run.events);
}

util::Result<RunResult> strip(const RuleRun& run, const db::Rule& rule, std::int64_t cutoff,
                              const std::vector<std::string>& folders) {
  std::vector<std::int64_t> ids;
  if (!folders.empty()) {
    // The index is held for this lookup only and released at the end of the block, before
    // run_attachments is handed run.db.
    auto index = run.db.lock();
    auto found = db::attachment_ids_for(*index, rule.account_id, cutoff,
                                        rule.params.min_size.value_or(kDefaultMinSize), folders);
    if (!found) return util::fail(found.error());
    for (const auto& [id, folder] : *found) ids.push_back(id);
  }
  // Tested before the destination: a rule that matches no attachments succeeds even without a
  // folder to save to.
  if (ids.empty()) return RunResult{};
  if (!given(rule.params.destination)) return util::fail("a regra não tem pasta para guardar os anexos");
  return run_attachments(run.db, ids, AttachmentAction::strip, rule.params.destination, run.backup_dir,
                         run.cancel, run.events);
}

// Steps 2 to 7: everything that, failing, is recorded as "falhou: ...".
util::Result<RunResult> perform(const RuleRun& run, const db::Rule& rule) {
  auto account = run.db.with([&](db::Connection& c) { return db::get_account(c, rule.account_id); });
  if (!account) return util::fail(account.error());
  if (auto scanned = scan_account(run.db, *account, run.cancel, run.events); !scanned)
    return util::fail(scanned.error());
  // The clock is read after the scan, so the age limit counts from the moment the selection
  // starts.
  auto cutoff_at = rule_cutoff(run.now(), rule.params.older_than_days);
  if (!cutoff_at) return util::fail(cutoff_at.error());
  const std::int64_t cutoff = *cutoff_at;
  auto folders = folder_list(run.db, rule);
  if (!folders) return util::fail(folders.error());

  util::Result<RunResult> result;
  const std::optional<db::RuleKind> kind = db::kRuleKinds.parse(rule.kind);
  // An unknown word parses to nullopt, which equals neither kind and falls through to the error.
  if (kind == db::RuleKind::Archive)
    result = archive(run, rule, cutoff, std::move(*folders));
  else if (kind == db::RuleKind::Strip)
    result = strip(run, rule, cutoff, *folders);
  else
    return util::fail("tipo de regra desconhecido: " + rule.kind);
  if (!result) return result;

  // Skipped when this run put nothing in the Trash, even if older records wait there.
  if (rule.params.purge && result->in_trash > 0) {
    auto purged = purge_trash(run.db, rule.account_id, run.cancel, run.events);
    if (!purged) return util::fail(purged.error());
    // purged->ok is left out, because ok here counts the items that archive or strip handled.
    result->failed += purged->failed;
    result->freed += purged->freed;
    // The purge takes the account's pending records, older ones included, so it can free more than
    // this run moved: 10 MB moved and 15 MB freed gives 0, not -5 MB, while 6 MB freed leaves 4
    // MB.
    result->in_trash = std::max<std::int64_t>(0, result->in_trash - purged->freed);
    result->errors.insert(result->errors.end(), purged->errors.begin(), purged->errors.end());
  }
  return result;
}

}  // namespace

util::Result<std::int64_t> rule_cutoff(std::int64_t now, std::int64_t older_than_days) {
  if (older_than_days < kMinimumAgeDays) return util::fail(kMinimumAgeText);
  std::int64_t age = 0, cutoff = 0;
  // With now = 1 700 000 000 and 90 days, age is 7 776 000 and the cutoff 1 692 224 000. On
  // overflow the smallest int64 is answered, and no date comes before that.
  if (__builtin_mul_overflow(older_than_days, kDay, &age) || __builtin_sub_overflow(now, age, &cutoff))
    return std::numeric_limits<std::int64_t>::min();
  return cutoff;
}

std::int64_t unix_now() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

util::Result<RunResult> execute_rule(const RuleRun& run, const std::string& rule_id) {
  std::optional<db::Rule> rule;
  {
    auto index = run.db.lock();
    auto rules = db::list_rules(*index);
    if (!rules) return util::fail(rules.error());
    for (auto& r : *rules)
      if (r.id == rule_id) rule = std::move(r);
  }
  if (!rule) return util::fail("regra não encontrada", util::ErrorCode::NotFound);
  if (run.still_wanted && !run.still_wanted(*rule)) return util::fail("a regra já não está para correr");

  util::Result<RunResult> outcome = perform(run, *rule);
  // A stop the user asked for is not a success, even when the jobs ended normally.
  const bool cancelled = outcome && run.cancel.load();
  const std::string summary = outcome ? rule_summary(*outcome, cancelled) : failed_summary(outcome.error());
  // Done after the summary is built, which needs the counts this assignment replaces.
  if (cancelled) outcome = util::fail(summary, util::ErrorCode::Cancelled);

  // Counted from the end of the run, not from the old due time, and for failed and cancelled runs
  // too: a weekly rule that fails is next due 604 800 s later, not at the next pass.
  const std::int64_t next = run.now() + rule_interval(rule->schedule);
  {
    auto index = run.db.lock();
    if (auto recorded = db::record_rule_run(*index, rule->id, summary, next); !recorded)
      return util::fail(recorded.error());
  }
  // Sent after the row is written, so a listener that reloads the rules on this event finds the
  // new outcome.
  run.events.notify("Molvara · " + rule->name, summary);
  run.events.emit("rules-changed", nullptr);
  return outcome;
}

}  // namespace jobs
