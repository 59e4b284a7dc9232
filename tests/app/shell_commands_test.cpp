// The program's own commands, the close guard and the assembled table.
#include <gtest/gtest.h>

#include <set>

#include "app/close_guard.hpp"
#include "app/dispatcher.hpp"
#include "app_test_support.hpp"

namespace {

using app_test::call;
using app_test::error_json;
using util::Json;

// Runs the program's own commands through a dispatcher with fixed paths and a recording desktop,
// so that answers can be compared as exact text and requests to the shell read back from lists.
// The fixture fills `state` first and then builds the dispatcher on it, and tests set or read the
// busy and cancel flags there directly. The close guard needs no dispatcher and is tried on a
// state of its own. The last test walks the assembled table without running a command.
class ShellCommands : public ::testing::Test {
 protected:
  ShellCommands() {
    state.paths = app::AppPaths{.data_dir = "/h/.local/share/Pentrove Molvara Mail",
                                .backup_dir = "/h/Documents/Molvara Mail/Cópias de segurança",
                                .attachments_dir = "/h/Documents/Molvara Mail/Anexos",
                                .archive_dir = "/h/Documents/Molvara Mail/Arquivo",
                                .home_dir = "/h",
                                .platform = "linux x86_64",
                                .version = "0.2.4",
                                .build_ts = 1794746223};
    std::vector<app::Command> table;
    app::add_shell_commands(table);
    dispatcher = std::make_unique<app::Dispatcher>(std::move(table), state, desktop);
  }
  app::AppState state;
  app_test::RecordingDesktop desktop;
  std::unique_ptr<app::Dispatcher> dispatcher;
};

TEST_F(ShellCommands, AppPathsAnswersEveryKeyInOrderAndTheSameEachTime) {
  auto first = call(*dispatcher, "app_paths");
  ASSERT_TRUE(first.ok);
  // Compared as text and not as parsed JSON, so a reordered key or a build time written as a
  // string would fail.
  EXPECT_EQ(first.json,
            "{\"dataDir\":\"/h/.local/share/Pentrove Molvara Mail\","
            "\"backupDir\":\"/h/Documents/Molvara Mail/Cópias de segurança\","
            "\"attachmentsDir\":\"/h/Documents/Molvara Mail/Anexos\","
            "\"archiveDir\":\"/h/Documents/Molvara Mail/Arquivo\",\"homeDir\":\"/h\","
            "\"platform\":\"linux x86_64\",\"version\":\"0.2.4\",\"buildTs\":1794746223}");
  EXPECT_EQ(call(*dispatcher, "app_paths").json, first.json);
}

TEST_F(ShellCommands, ForceQuitCancelsAndAsksTheShellToExitWithZero) {
  state.busy->store(true);  // a job runs; nothing waits for it
  auto a = call(*dispatcher, "force_quit");
  EXPECT_TRUE(a.ok);
  EXPECT_EQ(a.json, "null");
  EXPECT_TRUE(state.cancel->load());
  // Comparing the whole list checks two things at once: the exit code is 0 and the shell was asked
  // exactly once.
  EXPECT_EQ(desktop.quits, std::vector<int>{0});
}

TEST_F(ShellCommands, WriteTextFileChecksItsArgumentsFirst) {
  // The name ends in .csv, which the export accepts, so the missing key is the only reason left
  // for a refusal.
  EXPECT_EQ(
      call(*dispatcher, "write_text_file", {{"path", "/tmp/x.csv"}}).json,
      error_json("invalid args `content` for command `write_text_file`: command write_text_file missing "
                 "required key content"));
  // Both keys are present here and an empty content passes the argument check, so the refusal
  // comes from the .pdf name.
  EXPECT_EQ(call(*dispatcher, "write_text_file", {{"path", "/tmp/x.pdf"}, {"content", ""}}).json,
            error_json("só é possível exportar .csv ou .txt"));
}

TEST(CloseGuard, RefusesAndTellsTheInterfaceOnlyWhileAJobRuns) {
  app::AppState state;
  app_test::RecordingDesktop desktop;
  EXPECT_TRUE(app::allow_close(state, desktop));
  EXPECT_TRUE(desktop.events.empty());

  // The flag is set by hand; the guard looks at it and needs no real job.
  state.busy->store(true);
  EXPECT_FALSE(app::allow_close(state, desktop));
  EXPECT_FALSE(app::allow_close(state, desktop));
  ASSERT_EQ(desktop.events.size(), 2u) << "one event per close request";
  EXPECT_EQ(desktop.events[0].first, "close-blocked");
  EXPECT_TRUE(desktop.events[0].second.is_null());
  EXPECT_TRUE(state.busy->load()) << "the job goes on";

  state.busy->store(false);
  EXPECT_TRUE(app::allow_close(state, desktop));
  // Still two: a close that is allowed sends no event.
  EXPECT_EQ(desktop.events.size(), 2u);
}

TEST(CommandTable, HoldsEachNameOnce) {
  auto table = app::command_table();
  std::set<std::string> seen;
  std::vector<std::string> names;
  for (const auto& c : table) {
    // insert() reports false in `second` when the name is already in the set, so the duplicate is
    // named at once.
    EXPECT_TRUE(seen.insert(c.name).second) << c.name << " twice";
    names.push_back(c.name);
    // A confirmed command declares `confirmed` last, as a boolean.
    if (c.confirmed) {
      // Has to stop the test here, because back() on an empty list is undefined.
      ASSERT_FALSE(c.args.empty()) << c.name;
      EXPECT_EQ(c.args.back().key, "confirmed") << c.name;
      EXPECT_EQ(c.args.back().type, app::ArgType::Bool) << c.name;
    }
    // Every long job runs off the main thread.
    if (c.slot) {
      EXPECT_EQ(c.runs, app::Runs::Background) << c.name;
    }
  }
  // `names` keeps duplicates, unlike `seen`, so this is the number of table entries. Adding or
  // removing a command means changing it.
  EXPECT_EQ(names.size(), 41u);
}

}  // namespace
