// The commands that answer from the index: dashboard, folders, attachment search, log.
// Each holds AppState.db for its query work only; names are decoded and JSON written after.
#include "app/command_answer.hpp"
#include "app/command_table.hpp"
#include "db/attachment_search.hpp"
#include "db/dashboard.hpp"
#include "db/display_folders.hpp"
#include "db/folder_list.hpp"
#include "db/ops_log.hpp"

namespace app {

namespace {

// The folder labels are filled in once `with` has returned, and only on success; a failed query
// goes to `answer` unchanged.
util::Result<util::Json> dashboard(CommandContext& ctx) {
  const auto account = arg_opt_text(ctx.args, "account");
  auto d = ctx.state.db->with([&](db::Connection& conn) { return db::dashboard(conn, account); });
  if (d) db::with_display_folders(*d);
  return answer(d);
}

util::Result<util::Json> list_folders(CommandContext& ctx) {
  const auto account = arg_opt_text(ctx.args, "account");
  auto folders = ctx.state.db->with([&](db::Connection& conn) { return db::list_folders(conn, account); });
  if (folders) db::with_labels(*folders);
  return answer(folders);
}

// The query is parsed before the lock is taken, so a malformed one is refused without waiting for
// the index.
util::Result<util::Json> query_attachments(CommandContext& ctx) {
  auto q = db::attachment_query_from_json(ctx.args.at("query"));
  if (!q) return util::fail(q.error());
  // Declared outside the block so that the page outlives the lock, which ends with the block
  // before the folder names are decoded.
  util::Result<db::AttachmentPage> page;
  {
    // Locked by hand rather than through `with`, because the search takes the index's readers as
    // well as its connection.
    auto index = ctx.state.db->lock();
    page = db::query_attachments(*index, index.readers(), *q);
  }
  if (page) db::with_display_folders(*page);
  return answer(page);
}

// The limit of 300 entries is fixed here, since the command takes no arguments.
util::Result<util::Json> list_log(CommandContext& ctx) {
  return query_index(ctx, [](db::Connection& conn) { return db::recent_log(conn, 300); });
}

}  // namespace

void add_index_commands(std::vector<Command>& table) {
  const ArgSpec account{.key = "account", .type = ArgType::Text, .optional = true};
  table.push_back(Command{.name = "dashboard", .args = {account}, .handler = dashboard});
  table.push_back(Command{.name = "list_folders", .args = {account}, .handler = list_folders});
  // The parser the handler uses also serves as the argument check, so both accept the same
  // queries.
  table.push_back(Command{
      .name = "query_attachments",
      .args = {ArgSpec{
          .key = "query", .type = ArgType::Record, .check = check_with(&db::attachment_query_from_json)}},
      .handler = query_attachments});
  table.push_back(Command{.name = "list_log", .handler = list_log});
}

}  // namespace app
