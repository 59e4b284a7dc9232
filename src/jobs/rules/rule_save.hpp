#pragma once
// Saving a rule: its checks, the start values of a new rule, and the schedule intervals that the
// rule run also uses.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "db/locked.hpp"
#include "db/records.hpp"
#include "jobs/archive/archive_plan.hpp"
#include "util/error.hpp"
#include "util/word_set.hpp"

namespace jobs {

// How often a rule runs.
enum class RuleSchedule { Daily, Weekly, Monthly };
inline constexpr util::WordSet<RuleSchedule, 3> kRuleSchedules{{"daily", "weekly", "monthly"}};

// The smallest age limit a rule may have, in days, and the refusal of a smaller one.
inline constexpr std::int64_t kMinimumAgeDays = 30;
inline constexpr const char* kMinimumAgeText =
    "por segurança, a regra só pode apanhar e-mails com mais de 30 dias";

// 86 400 s daily, 604 800 s weekly, 2 592 000 s monthly and for a word not of kRuleSchedules.
std::int64_t rule_interval(std::string_view schedule);

// The mode of an archive rule: without one it exports and trashes; a word not of kArchiveModes
// is refused, never run as another mode.
util::Result<ArchiveMode> rule_archive_mode(const std::optional<std::string>& mode);

// The first failing check of a rule about to be stored, in the order the user meets them: the
// name, the age limit, an archive rule's mode, then the folder the rule writes into (an empty
// text counts as none, and a relative one is refused: it would land in the program's current
// folder).
util::Result<void> check_rule(const db::Rule& rule);

// Checks, then stores the rule. A new one (empty id) gets a fresh id, `next_run` = now plus its
// interval, and its "regra-criada" log row in the same transaction. Answers the rule as stored.
util::Result<db::Rule> save_rule(db::Locked& db, db::Rule rule, std::int64_t now);

}  // namespace jobs
