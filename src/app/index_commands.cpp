// The commands that answer from the index: accounts, dashboard, folders, attachment search, log.
// Each holds AppState.db for its query work only; names are decoded and JSON written after.
#include <mutex>

#include "app/command_table.hpp"
#include "db/accounts.hpp"
#include "db/attachment_search.hpp"
#include "db/dashboard.hpp"
#include "db/display_folders.hpp"
#include "db/folder_list.hpp"
#include "db/ops_log.hpp"

namespace app {

namespace {

util::Result<util::Json> list_accounts(CommandContext& ctx) {
  util::Result<std::vector<db::Account>> accounts;
  {
    std::lock_guard lock(ctx.state.db->mutex);
    accounts = db::list_accounts(ctx.state.db->conn);
  }
  if (!accounts) return util::fail(accounts.error());
  return db::to_json_list(*accounts);
}

util::Result<util::Json> dashboard(CommandContext& ctx) {
  const auto account = arg_opt_text(ctx.args, "account");
  util::Result<db::Dashboard> d;
  {
    std::lock_guard lock(ctx.state.db->mutex);
    d = db::dashboard(ctx.state.db->conn, account);
  }
  if (!d) return util::fail(d.error());
  db::with_display_folders(*d);
  return db::to_json(*d);
}

util::Result<util::Json> list_folders(CommandContext& ctx) {
  const auto account = arg_opt_text(ctx.args, "account");
  util::Result<std::vector<db::FolderOption>> folders;
  {
    std::lock_guard lock(ctx.state.db->mutex);
    folders = db::list_folders(ctx.state.db->conn, account);
  }
  if (!folders) return util::fail(folders.error());
  db::with_labels(*folders);
  return db::to_json_list(*folders);
}

util::Result<util::Json> query_attachments(CommandContext& ctx) {
  auto q = db::attachment_query_from_json(ctx.args.at("query"));
  if (!q) return util::fail(q.error());
  util::Result<db::AttachmentPage> page;
  {
    std::lock_guard lock(ctx.state.db->mutex);
    page = db::query_attachments(ctx.state.db->conn, ctx.state.db->readers, *q);
  }
  if (!page) return util::fail(page.error());
  db::with_display_folders(*page);
  return db::to_json(*page);
}

util::Result<util::Json> list_log(CommandContext& ctx) {
  util::Result<std::vector<db::LogEntry>> entries;
  {
    std::lock_guard lock(ctx.state.db->mutex);
    entries = db::recent_log(ctx.state.db->conn, 300);
  }
  if (!entries) return util::fail(entries.error());
  return db::to_json_list(*entries);
}

}  // namespace

void add_index_commands(std::vector<Command>& table) {
  const ArgSpec account{.key = "account", .type = ArgType::Text, .optional = true};
  table.push_back(Command{.name = "list_accounts", .handler = list_accounts});
  table.push_back(Command{.name = "dashboard", .args = {account}, .handler = dashboard});
  table.push_back(Command{.name = "list_folders", .args = {account}, .handler = list_folders});
  table.push_back(Command{
      .name = "query_attachments",
      .args = {ArgSpec{
          .key = "query", .type = ArgType::Record, .check = check_with(&db::attachment_query_from_json)}},
      .handler = query_attachments});
  table.push_back(Command{.name = "list_log", .handler = list_log});
}

}  // namespace app
