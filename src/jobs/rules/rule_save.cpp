/*
 * Validates rules, stores them, and translates their schedule and mode words. save_rule runs
 * check_rule first and reaches the index only with a rule that passed. rule_interval and
 * rule_archive_mode also serve the rule run, so a stored word means the same when it is checked
 * and when it is run.
 */
#include "jobs/rules/rule_save.hpp"

#include "db/rules.hpp"
#include "util/utf8.hpp"
#include "util/uuid.hpp"

namespace jobs {

namespace {

constexpr std::int64_t kDay = 86'400;

// An absent or empty destination answers `missing`; a relative one the export's own refusal.
util::Result<void> check_destination(const std::optional<std::string>& destination, const char* missing) {
  // Tested before export_destination, so that an empty field gets the caller's own wording.
  if (!destination || destination->empty()) return util::fail(missing);
  if (auto dest = export_destination(destination); !dest) return util::fail(dest.error());
  return {};
}

}  // namespace

std::int64_t rule_interval(std::string_view schedule) {
  switch (kRuleSchedules.parse(schedule).value_or(RuleSchedule::Monthly)) {
    case RuleSchedule::Daily:
      return kDay;
    case RuleSchedule::Weekly:
      return 7 * kDay;
    case RuleSchedule::Monthly:
      break;
  }
  return 30 * kDay;
}

util::Result<ArchiveMode> rule_archive_mode(const std::optional<std::string>& mode) {
  if (!mode) return ArchiveMode::ExportAndTrash;
  if (auto m = kArchiveModes.parse(*mode)) return *m;
  return util::fail("modo de arquivo desconhecido: " + *mode);
}

util::Result<void> check_rule(const db::Rule& rule) {
  if (util::is_blank(rule.name)) return util::fail("dê um nome à regra");
  if (rule.params.older_than_days < kMinimumAgeDays) return util::fail(kMinimumAgeText);
  const std::optional<db::RuleKind> kind = db::kRuleKinds.parse(rule.kind);
  if (kind == db::RuleKind::Strip)
    return check_destination(rule.params.destination, "escolha a pasta onde guardar os anexos");
  if (kind != db::RuleKind::Archive) return {};
  auto mode = rule_archive_mode(rule.params.mode);
  if (!mode) return util::fail(mode.error());
  // ServerFolder is exempt, matching the run, which accepts that mode without a destination.
  if (*mode != ArchiveMode::ServerFolder)
    return check_destination(rule.params.destination, "escolha a pasta do arquivo");
  return {};
}

util::Result<db::Rule> save_rule(db::Locked& db, db::Rule rule, std::int64_t now) {
  if (auto checked = check_rule(rule); !checked) return util::fail(checked.error());
  // Taken after the checks, so a refused rule does not wait for the index.
  auto index = db.lock();
  if (rule.id.empty()) {
    rule.id = util::new_uuid();
    // A new daily rule is first due 86 400 s from now, not at once; for an edited rule this
    // function leaves next_run as it was handed in.
    rule.next_run = now + rule_interval(rule.schedule);
    if (auto made = db::create_rule(*index, rule); !made) return util::fail(made.error());
  } else if (auto saved = db::save_rule(*index, rule); !saved) {
    return util::fail(saved.error());
  }
  return rule;
}

}  // namespace jobs
