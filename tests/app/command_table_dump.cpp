// Writes the back end's side of the contract with the interface as JSON on standard output, for
// the interface's contract test (web/src/api/commands.test.ts) to compare with its own:
//   {"commands": [{"name", "args": [{"key", "type", "optional", "words"?}], "runs", "confirmed", "slot"}],
//    "shell": [{"name", "args"}],       the shell's own operations
//    "records": {"Name": [keys...]},    each record the back end writes, its keys in order
//    "read": {"Name": [keys...]},       each record it reads from an argument, its keys in order
//    "words": {"set": [words...]},      each enumeration's words
//    "errors": [codes...]}              the error codes, None left out
#include <cstdio>

#include "accounts/account_ops.hpp"
#include "accounts/client_settings.hpp"
#include "accounts/local_accounts.hpp"
#include "app/command_table.hpp"
#include "app/update_check.hpp"
#include "autodetect/detection.hpp"
#include "db/attachment_search.hpp"
#include "db/dashboard.hpp"
#include "db/folder_list.hpp"
#include "db/ops_log.hpp"
#include "disk/clean/clean_result.hpp"
#include "disk/clean/duplicates.hpp"
#include "disk/clean/path_check.hpp"
#include "disk/records.hpp"
#include "disk/scan/categories.hpp"
#include "disk/scan/volumes.hpp"
#include "jobs/archive/archive_plan.hpp"
#include "jobs/attachments/attachment_action.hpp"
#include "jobs/attachments/attachment_plan.hpp"
#include "jobs/progress.hpp"
#include "jobs/purge/trash_summary.hpp"
#include "jobs/rules/rule_save.hpp"
#include "jobs/run_result.hpp"
#include "jobs/scan/scan_summary.hpp"
#include "oauth/provider.hpp"
#include "shell/shell_ops.hpp"

namespace {

// Turns an argument type into the text the JSON uses for it. These texts are part of the contract,
// so changing one here changes what the interface's test compares, even when the enumerator stays
// the same.
const char* type_name(app::ArgType t) {
  switch (t) {
    case app::ArgType::Text:
      return "text";
    case app::ArgType::I64:
      return "i64";
    case app::ArgType::U64:
      return "u64";
    case app::ArgType::Bool:
      return "bool";
    case app::ArgType::I64List:
      return "i64 list";
    case app::ArgType::TextList:
      return "text list";
    case app::ArgType::Record:
      return "record";
    case app::ArgType::Word:
      return "word";
  }
  // Reached only by a value that none of the cases names. The switch has no default label, so a
  // compiler that warns about unhandled enumerators can point here when a type is added.
  return "?";
}

// Keeps the order of the span. Starting from an explicit array makes an empty set come out as []
// instead of null.
util::Json words_of(std::span<const std::string_view> words) {
  util::Json out = util::Json::array();
  for (std::string_view w : words) out.push_back(w);
  return out;
}

// Serves both the command table and the shell operations, so the two sections describe arguments
// in the same form. The order of the specs is kept, and a list without arguments gives [].
util::Json args_of(const std::vector<app::ArgSpec>& specs) {
  util::Json args = util::Json::array();
  for (const app::ArgSpec& a : specs) {
    util::Json arg = {{"key", a.key}, {"type", type_name(a.type)}, {"optional", a.optional}};
    // The key is left out for other types instead of being written empty, so its presence alone
    // tells that the argument takes one of a fixed set of words.
    if (a.type == app::ArgType::Word) arg["words"] = words_of(a.words);
    args.push_back(std::move(arg));
  }
  return args;
}

// Takes the names in the order the record iterates them and drops the values. Expects an object:
// items() on an array would give the indexes "0", "1" and so on as keys.
util::Json keys_of(const util::Json& record) {
  util::Json keys = util::Json::array();
  for (const auto& item : record.items()) keys.push_back(item.key());
  return keys;
}

// A record's keys as its own writer writes them.
template <class T>
void add_record(util::Json& records, const char* name) {
  // T must be default constructible and have a to_json overload. The record written is an empty
  // one, so a key that a writer adds only when some field is set does not show up in the list.
  records[name] = keys_of(to_json(T{}));
}

// The names are given by hand beside each type and nothing ties the two together. Since the result
// is an object, using a name twice would replace the first list without an error.
util::Json records() {
  util::Json r = util::Json::object();
  add_record<app::AppPaths>(r, "AppPaths");
  add_record<app::UpdateInfo>(r, "UpdateInfo");
  add_record<db::Account>(r, "Account");
  add_record<db::YearBucket>(r, "YearBucket");
  add_record<db::NamedTotal>(r, "NamedTotal");
  add_record<db::Dashboard>(r, "Dashboard");
  add_record<db::FolderOption>(r, "FolderOption");
  add_record<db::AttachmentItem>(r, "AttachmentItem");
  add_record<db::AttachmentPage>(r, "AttachmentPage");
  add_record<db::LogEntry>(r, "LogEntry");
  add_record<autodetect::Detection>(r, "Detection");
  add_record<accounts::LocalAccount>(r, "LocalAccount");
  add_record<accounts::MsSettings>(r, "MsSettings");
  add_record<jobs::ScanSummary>(r, "ScanSummary");
  add_record<jobs::Progress>(r, "Progress");
  add_record<jobs::Plan>(r, "Plan");
  add_record<jobs::ArchivePlan>(r, "ArchivePlan");
  add_record<jobs::RunResult>(r, "RunResult");
  add_record<db::TrashRecord>(r, "TrashRecord");
  add_record<jobs::TrashSummary>(r, "TrashSummary");
  add_record<db::RuleParams>(r, "RuleParams");
  add_record<db::Rule>(r, "Rule");
  add_record<disk::Volume>(r, "Volume");
  add_record<disk::Node>(r, "Node");
  add_record<disk::FileEntry>(r, "FileEntry");
  add_record<disk::Bucket>(r, "Bucket");
  add_record<disk::Offender>(r, "Offender");
  add_record<disk::DiskReport>(r, "DiskReport");
  add_record<disk::DupGroup>(r, "DupGroup");
  add_record<disk::PathCheck>(r, "PathCheck");
  add_record<disk::CleanResult>(r, "CleanResult");
  // Written from the providers' list rather than a struct.
  util::Json providers = util::Json::array();
  // Here the provider words themselves stand as the record's keys, in the order of the list.
  for (std::string_view name : oauth::kProviders.words) providers.push_back(name);
  r["OAuthAvailability"] = std::move(providers);
  return r;
}

// The keys a reader asks for, in order, given an empty record.
template <class T>
void add_read(util::Json& records, const char* name, util::Result<T> (*read)(const util::Json&)) {
  // Must be alive before the reader runs: it is not passed to the call, so it can only note keys
  // asked while it exists. A key counts only if the reader asks for it even though the object is
  // empty; one asked after an early return on a missing field would not be listed.
  util::RecordReader::KeysAsked asked;
  (void)read(util::Json::object());  // refused: only the keys asked matter
  records[name] = asked.keys();
}

// Some names, such as "Rule" and "MsSettings", are also in records(). They go into a separate
// object, so what is written and what is read can be compared apart and may differ.
util::Json read_records() {
  util::Json r = util::Json::object();
  add_read(r, "NewAccount", &accounts::read_new_account);
  add_read(r, "MsSettings", &accounts::read_ms_settings);
  add_read(r, "AttachmentQuery", &db::attachment_query_from_json);
  add_read(r, "Rule", &db::rule_from_json);
  add_read(r, "RuleParams", &db::rule_params_from_json);
  add_read(r, "DialogFilter", &shell::read_filter);
  return r;
}

// Each inner pair starts with a string, which is what makes the JSON library build an object from
// the braces. An entry of another shape would turn the whole value into an array.
util::Json word_sets() {
  return {{"account kind", words_of(db::kAccountKinds.words)},
          {"oauth provider", words_of(oauth::kProviders.words)},
          {"rule kind", words_of(db::kRuleKinds.words)},
          {"rule schedule", words_of(jobs::kRuleSchedules.words)},
          {"archive mode", words_of(jobs::kArchiveModes.words)},
          {"attachment action", words_of(jobs::kAttachmentActions.words)},
          {"attachment sort", words_of(db::kAttachmentSorts.words)},
          {"disk category", words_of(disk::kKinds.words)},
          {"progress job", words_of(jobs::kJobs.words)},
          {"log action", words_of(db::action::kCodes.words)}};
}

// Skips the entry with empty text, so the list holds only codes that a failure can carry as a
// word.
util::Json error_codes() {
  util::Json codes = util::Json::array();
  for (std::string_view code : util::kErrorCodes.words)
    if (!code.empty()) codes.push_back(code);
  return codes;
}

}  // namespace

int main() {
  util::Json commands = util::Json::array();
  // A run mode other than Main is written as "background", so a third mode would need its own word
  // here.
  for (const app::Command& c : app::command_table())
    commands.push_back({{"name", c.name},
                        {"args", args_of(c.args)},
                        {"runs", c.runs == app::Runs::Main ? "main" : "background"},
                        {"confirmed", c.confirmed},
                        {"slot", c.slot}});
  util::Json shell = util::Json::array();
  // The target is an array, so the two pairs in braces are appended as one object with the members
  // "name" and "args".
  for (const shell::Operation& op : shell::shell_operations())
    shell.push_back({{"name", op.name}, {"args", args_of(op.args)}});
  util::Json out = {
      {"commands", std::move(commands)}, {"shell", std::move(shell)}, {"records", records()},
      {"read", read_records()},          {"words", word_sets()},      {"errors", error_codes()}};
  // An indent of 1 puts each member on its own line, and puts adds the final newline. The text
  // returned by dump lives until the end of this statement, long enough for c_str.
  std::puts(out.dump(1).c_str());
  return 0;
}
