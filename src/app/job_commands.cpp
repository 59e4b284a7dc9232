// The mail jobs' commands: scan_account, plan_archive and run_archive, trash_summary and
// purge_trash, plan_attachments and run_attachments. The work is jobs/'s.
#include "app/command_answer.hpp"
#include "app/command_table.hpp"
#include "db/display_folders.hpp"
#include "jobs/archive/archive_plan.hpp"
#include "jobs/archive/archive_run.hpp"
#include "jobs/attachments/attachment_plan.hpp"
#include "jobs/attachments/attachment_run.hpp"
#include "jobs/purge/purge_trash.hpp"
#include "jobs/purge/trash_summary.hpp"
#include "jobs/scan/scan_command.hpp"

namespace app {

namespace {

// Shared by the plan and the run, so a request that was planned can be sent again to run with only
// `confirmed` added.
std::vector<ArgSpec> archive_args() {
  return {{.key = "account", .type = ArgType::Text},
          {.key = "before", .type = ArgType::I64},
          {.key = "folders", .type = ArgType::TextList},
          word_arg("mode", jobs::kArchiveModes),
          {.key = "destination", .type = ArgType::Text, .optional = true}};
}

// Throws when `ids` is missing or holds something other than numbers, so it relies on the I64List
// check made before the handler. The order and any duplicates are passed on as sent.
std::vector<std::int64_t> arg_ids(const util::Json& args) {
  return args.at("ids").get<std::vector<std::int64_t>>();
}

// The arguments common to the attachment plan and its run; keeping them in one place stops the two
// commands from drifting apart.
std::vector<ArgSpec> attachment_args() {
  return {{.key = "ids", .type = ArgType::I64List},
          word_arg("action", jobs::kAttachmentActions),
          {.key = "destination", .type = ArgType::Text, .optional = true}};
}

void add_attachment_commands(std::vector<Command>& table) {
  table.push_back({.name = "plan_attachments",
                   .args = attachment_args(),
                   .handler = [](CommandContext& c) -> util::Result<util::Json> {
                     // Uses `with` rather than `query_index` because the plan's sample still needs
                     // its display folders between the query and the JSON.
                     auto plan = c.state.db->with([&](db::Connection& conn) {
                       return jobs::plan_attachments(
                           conn, arg_ids(c.args), arg_word(c.args, "action", jobs::kAttachmentActions),
                           arg_opt_text(c.args, "destination"), c.state.paths.backup_dir);
                     });
                     // Only the sample carries folder names to decode. A failed plan has no sample
                     // to touch and goes straight to `answer` as an error.
                     if (plan) db::with_display_folders(plan->sample);
                     return answer(plan);
                   }});
  // A fresh list, so adding `confirmed` here leaves the plan's arguments as they were.
  auto run_args = attachment_args();
  run_args.push_back({.key = "confirmed", .type = ArgType::Bool});
  // The dispatcher refuses the run unless `confirmed` is true, and only then takes the slot and
  // clears the cancel flag. A refused run therefore leaves a job in progress and its cancel
  // request alone.
  table.push_back({.name = "run_attachments",
                   .args = run_args,
                   .runs = Runs::Background,
                   .confirmed = true,
                   .slot = true,
                   .handler = [](CommandContext& c) -> util::Result<util::Json> {
                     // The job receives the lockable index rather than an open connection, so it
                     // decides itself when to hold the lock during long work. The cancel flag is
                     // the one the dispatcher reset on admission.
                     return run_on_handles(c, [&](db::Locked& db, std::atomic<bool>& cancel) {
                       // Reads the same arguments and backup folder as the plan; a change to one
                       // call belongs in the other too, or the plan would describe a different
                       // run.
                       return jobs::run_attachments(
                           db, arg_ids(c.args), arg_word(c.args, "action", jobs::kAttachmentActions),
                           arg_opt_text(c.args, "destination"), c.state.paths.backup_dir, cancel, c.desktop);
                     });
                   }});
}

}  // namespace

void add_job_commands(std::vector<Command>& table) {
  add_attachment_commands(table);
  // The argument key is `id` here, while the archive and trash commands use `account`; callers
  // must not mix them, as the check looks for the declared key.
  table.push_back({.name = "scan_account",
                   .args = {{.key = "id", .type = ArgType::Text}},
                   .runs = Runs::Background,
                   .slot = true,
                   .handler = [](CommandContext& c) -> util::Result<util::Json> {
                     return run_on_handles(c, [&](db::Locked& db, std::atomic<bool>& cancel) {
                       return jobs::scan_command(db, arg_text(c.args, "id"), cancel, c.desktop);
                     });
                   }});
  table.push_back({.name = "plan_archive",
                   .args = archive_args(),
                   .handler = [](CommandContext& c) -> util::Result<util::Json> {
                     // The plan needs no step between the query and its JSON, so `query_index`
                     // covers both.
                     return query_index(c, [&](db::Connection& conn) {
                       return jobs::plan_archive(conn, arg_text(c.args, "account"), arg_i64(c.args, "before"),
                                                 arg_texts(c.args, "folders"),
                                                 arg_word(c.args, "mode", jobs::kArchiveModes),
                                                 arg_opt_text(c.args, "destination"));
                     });
                   }});
  // As with attachments, the run takes the plan's arguments plus the confirmation that the
  // dispatcher tests before the slot.
  auto run_args = archive_args();
  run_args.push_back({.key = "confirmed", .type = ArgType::Bool});
  table.push_back({.name = "run_archive",
                   .args = run_args,
                   .runs = Runs::Background,
                   .confirmed = true,
                   .slot = true,
                   .handler = [](CommandContext& c) -> util::Result<util::Json> {
                     // The values are given by position: account, before, folders, mode,
                     // destination. They must follow the field order of ArchiveRequest. The
                     // request is a local that the job borrows by reference, so it has to stay
                     // alive until `run_on_handles` returns.
                     const jobs::ArchiveRequest request{
                         arg_text(c.args, "account"), arg_i64(c.args, "before"), arg_texts(c.args, "folders"),
                         arg_word(c.args, "mode", jobs::kArchiveModes), arg_opt_text(c.args, "destination")};
                     return run_on_handles(c, [&](db::Locked& db, std::atomic<bool>& cancel) {
                       return jobs::run_archive(db, request, cancel, c.desktop);
                     });
                   }});
  // Takes the same optional account as `purge_trash`, so the summary can be asked for with the
  // scope the purge will get.
  table.push_back({.name = "trash_summary",
                   .args = {{.key = "account", .type = ArgType::Text, .optional = true}},
                   .handler = [](CommandContext& c) -> util::Result<util::Json> {
                     return query_index(c, [&](db::Connection& conn) {
                       return jobs::trash_summary(conn, arg_opt_text(c.args, "account"));
                     });
                   }});
  // The account may be left out but `confirmed` may not: without it the request fails the argument
  // checks, and with false it is refused before the slot is taken.
  table.push_back({.name = "purge_trash",
                   .args = {{.key = "account", .type = ArgType::Text, .optional = true},
                            {.key = "confirmed", .type = ArgType::Bool}},
                   .runs = Runs::Background,
                   .confirmed = true,
                   .slot = true,
                   .handler = [](CommandContext& c) -> util::Result<util::Json> {
                     return run_on_handles(c, [&](db::Locked& db, std::atomic<bool>& cancel) {
                       return jobs::purge_trash(db, arg_opt_text(c.args, "account"), cancel, c.desktop);
                     });
                   }});
}

}  // namespace app
