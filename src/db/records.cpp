/*
 * Turns the index's records into JSON objects and reads rules back from them. Writing is a plain
 * field-to-key mapping that cannot report an error; reading goes through one RecordReader per
 * object, and only its finish gives a Result. Rules are the one record with both directions, so
 * their keys must stay the same in the writer and the reader.
 */
#include "db/records.hpp"

#include "util/json_read.hpp"

namespace db {

// An unset scan time or quota goes out as null, which keeps it apart from a real zero: quota_used
// of 0 gives 0, no quota_used gives null.
util::Json to_json(const Account& a) {
  return util::Json{{"id", a.id},
                    {"label", a.label},
                    {"kind", a.kind},
                    {"host", a.host},
                    {"port", a.port},
                    {"username", a.username},
                    {"createdAt", a.created_at},
                    {"lastScan", util::json_or_null(a.last_scan)},
                    {"quotaUsed", util::json_or_null(a.quota_used)},
                    {"quotaLimit", util::json_or_null(a.quota_limit)}};
}

// The folder is written as the item holds it, so a caller that wants the display form puts it in
// the item first.
util::Json to_json(const AttachmentItem& a) {
  return util::Json{{"id", a.id},
                    {"accountId", a.account_id},
                    {"accountLabel", a.account_label},
                    {"folder", a.folder},
                    {"uid", a.uid},
                    {"part", a.part},
                    {"filename", a.filename},
                    {"mime", a.mime},
                    {"size", a.size},
                    {"inline", a.is_inline},
                    {"subject", util::json_or_null(a.subject)},
                    {"fromName", util::json_or_null(a.from_name)},
                    {"fromAddr", util::json_or_null(a.from_addr)},
                    {"date", util::json_or_null(a.date)}};
}

util::Json to_json(const TrashRecord& t) {
  return util::Json{
      {"id", t.id},     {"accountId", t.account_id},   {"messageId", t.message_id},
      {"size", t.size}, {"backupPath", t.backup_path}, {"subject", util::json_or_null(t.subject)},
      {"ts", t.ts}};
}

// Also the stored form: save_rule dumps this object into the params column and list_rules reads it
// back, so a changed key affects rows already in the index.
util::Json to_json(const RuleParams& p) {
  return util::Json{{"olderThanDays", p.older_than_days},
                    {"minSize", util::json_or_null(p.min_size)},
                    {"folders", p.folders},
                    {"mode", util::json_or_null(p.mode)},
                    {"destination", util::json_or_null(p.destination)},
                    {"purge", p.purge}};
}

util::Result<RuleParams> rule_params_from_json(const util::Json& j) {
  util::RecordReader r(j, "struct RuleParams");
  RuleParams p;
  p.older_than_days = r.i64("olderThanDays");
  p.min_size = r.opt_i64("minSize");
  p.folders = r.text_list("folders", false);
  p.mode = r.opt_text("mode");
  p.destination = r.opt_text("destination");
  // An object without this key reads as no purge.
  p.purge = r.boolean_or("purge", false);
  // The reads above return bare values, so this is where a failed one reaches the caller.
  return r.finish(std::move(p));
}

util::Json to_json(const Rule& r) {
  return util::Json{{"id", r.id},
                    {"name", r.name},
                    {"accountId", r.account_id},
                    {"kind", r.kind},
                    {"params", to_json(r.params)},
                    {"schedule", r.schedule},
                    {"auto", r.auto_run},
                    {"enabled", r.enabled},
                    {"lastRun", util::json_or_null(r.last_run)},
                    {"lastResult", util::json_or_null(r.last_result)},
                    {"nextRun", r.next_run}};
}

util::Result<Rule> rule_from_json(const util::Json& j) {
  util::RecordReader r(j, "struct Rule");
  Rule rule;
  rule.id = r.text("id");
  rule.name = r.text("name");
  rule.account_id = r.text("accountId");
  rule.kind = r.text("kind");
  // The nested object is read by the same function that reads the params column.
  rule.params = r.nested<RuleParams>("params", rule_params_from_json);
  rule.schedule = r.text("schedule");
  rule.auto_run = r.boolean("auto");
  rule.enabled = r.boolean("enabled");
  rule.last_run = r.opt_i64("lastRun");
  rule.last_result = r.opt_text("lastResult");
  rule.next_run = r.i64("nextRun");
  return r.finish(std::move(rule));
}

util::Json to_json(const LogEntry& e) {
  return util::Json{{"id", e.id},         {"ts", e.ts}, {"accountId", util::json_or_null(e.account_id)},
                    {"action", e.action}, {"ok", e.ok}, {"freed", e.freed},
                    {"detail", e.detail}};
}

}  // namespace db
