/*
 * Runs the index commands end to end against a private in-memory SQLite database and compares the
 * reply text. Each test gets a new fixture, so rows inserted or tables dropped in one test never
 * reach the other. Requests go through call(), which parses, checks and dispatches them, and folds
 * replies and errors into one string. Tests seed rows with sql() first, then compare that string.
 */
#include <gtest/gtest.h>

#include <memory>

#include "app/arg_check.hpp"
#include "app/command_table.hpp"
#include "app/desktop.hpp"
#include "db/ops_log.hpp"
#include "db/schema.hpp"
#include "db/statement.hpp"
#include "util/json_read.hpp"

namespace app {
namespace {

struct NoDesktop : app::Desktop {
  util::Result<void> open_uri(const std::string&) override { return {}; }
  void notify(const std::string&, const std::string&) override {}
  void quit(int) override {}
  void emit(std::string_view, const util::Json&) override {}
};

class IndexCommands : public ::testing::Test {
 protected:
  // The lock holder must exist before a connection can be moved into it, and the schema must be in
  // place before a handler queries it. A failed ASSERT here makes GoogleTest skip the test body.
  void SetUp() override {
    state.db = std::make_shared<db::Locked>();
    auto c = db::Connection::open(":memory:");
    ASSERT_TRUE(c);
    *state.db->lock() = std::move(*c);
    ASSERT_TRUE(db::apply_schema(*state.db->lock()));
    add_index_commands(table);
    add_account_commands(table);  // list_accounts
  }

  // A failed ASSERT returns from this helper only, so the calling test carries on. The temporary
  // lock ends with the statement, leaving the database free for the next call().
  void sql(const std::string& s) { ASSERT_TRUE(state.db->lock()->exec(s)) << s; }

  // Reads and checks the arguments as the bridge does, then runs the handler: the reply's JSON
  // text, or the error text.
  std::string call(const std::string& name, const std::string& args_text) {
    auto args = util::parse_json_checked(args_text);
    if (!args) return "parse: " + args.error().text();
    for (auto& cmd : table) {
      if (cmd.name != name) continue;
      if (auto r = check_args(cmd, *args); !r) return r.error().text();
      CommandContext ctx{*args, state, desktop};
      auto out = cmd.handler(ctx);
      // Checked while the handler's result is still alive, so a lock held inside that result would
      // also be caught. The lock taken by the check itself is dropped at the end of the statement.
      EXPECT_TRUE(state.db->try_lock()) << "the index lock is released after " << name;
      return out ? out->dump() : out.error().text();
    }
    return "no command " + name;
  }

  AppState state;
  NoDesktop desktop;
  std::vector<Command> table;
};

TEST_F(IndexCommands, TheFiveCommandsAnswerInTheirJsonForms) {
  // A separate table is used because the fixture's also holds the account commands. The comparison
  // fixes registration order as well as names.
  std::vector<Command> index;
  add_index_commands(index);
  std::vector<std::string> names;
  for (auto& c : index) names.push_back(c.name);
  EXPECT_EQ(names, (std::vector<std::string>{"dashboard", "list_folders", "query_attachments", "list_log"}));
  EXPECT_EQ(call("list_accounts", "{}"), "[]");
  EXPECT_EQ(call("list_log", "{}"), "[]");
  EXPECT_EQ(call("list_folders", R"({"account":null})"), "[]");

  // The folder name is in IMAP's modified UTF-7, where &AOk- encodes é. The message size 9 and
  // attachment size 4 differ so that the totals below show which one was summed.
  sql("INSERT INTO accounts (id,label,kind,host,port,username,created_at) VALUES "
      "('a','A','imap','h',993,'u',1);"
      "INSERT INTO folders (account_id,name) VALUES ('a','Caf&AOk-');"
      "INSERT INTO messages (account_id,folder,uid,size,att_count,att_size) VALUES ('a','Caf&AOk-',1,9,1,4);"
      "INSERT INTO attachments (account_id,folder,uid,part,filename,mime,size) VALUES "
      "('a','Caf&AOk-',1,'2','x.pdf',"
      "'application/pdf',4);");
  EXPECT_EQ(call("list_folders", "{}"), R"([{"name":"Caf&AOk-","label":"Café","count":1,"size":9}])");
  const std::string dash = call("dashboard", R"({"account":"a"})");
  EXPECT_NE(dash.find(R"("topFolders":[{"name":"Café","count":1,"size":9}])"), std::string::npos) << dash;
  // The filter takes the encoded folder name, while the reply carries the decoded one.
  const std::string page = call(
      "query_attachments",
      R"({"query":{"includeInline":false,"sort":"date","desc":true,"offset":0,"limit":200,"folder":"Caf&AOk-"}})");
  EXPECT_NE(page.find(R"("folder":"Café")"), std::string::npos) << page;
  // The 25 characters include the comma after 4, so a total such as 40 would not match.
  EXPECT_EQ(page.substr(0, 25), R"({"total":1,"totalSize":4,)");
  ASSERT_TRUE(db::log_op(*state.db->lock(), std::nullopt, db::action::kDiskToTrash, true, 3, "x"));
  EXPECT_NE(call("list_log", "{}").find(R"("action":"disco-para-lixo","ok":true,"freed":3)"),
            std::string::npos);
}

TEST_F(IndexCommands, RefusedArgumentsAndDatabaseErrors) {
  struct Case {
    const char* name;
    const char* args;
    const char* error;
  };
  for (
      const Case& c : {
          // The repeated desc must survive parsing to be reported here, as a parse failure would
          // start with "parse: ".
          Case{"query_attachments", R"({"query":{"sort":"size","desc":true,"offset":0,"limit":1}})",
               "invalid args `query` for command `query_attachments`: missing field `includeInline`"},
          Case{
              "query_attachments",
              R"({"query":{"includeInline":true,"sort":"size","desc":true,"desc":false,"offset":0,"limit":1}})",
              "invalid args `query` for command `query_attachments`: duplicate field `desc`"},
          Case{
              "query_attachments", R"({"query":[]})",
              "invalid args `query` for command `query_attachments`: invalid type: sequence, expected struct "
              "AttachmentQuery"},
          Case{"query_attachments", "{}",
               "invalid args `query` for command `query_attachments`: command query_attachments missing "
               "required key "
               "query"},
      }) {
    EXPECT_EQ(call(c.name, c.args), c.error) << c.args;
  }
  EXPECT_NE(call("dashboard", R"({"account":5})").find("invalid args `account` for command `dashboard`"),
            std::string::npos);
  // Dropped last, since both commands below need this table and must pass on the database's own
  // error text.
  sql("DROP TABLE ops_log");
  EXPECT_EQ(call("list_log", "{}"), "no such table: ops_log");
  EXPECT_EQ(call("dashboard", "{}"), "no such table: ops_log");
}

}  // namespace
}  // namespace app
