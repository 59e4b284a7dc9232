// The program's own commands: its folders, text export, cancelling, quitting.
#include "app/command_answer.hpp"
#include "app/command_table.hpp"
#include "app/text_export.hpp"

namespace app {

namespace {

util::Result<util::Json> none() { return util::Json(nullptr); }

// Asks the running job to stop; with none running the flag waits for the next claim to clear it.
void request_cancel(AppState& state) { (void)state.cancel->exchange(true); }

}  // namespace

void add_shell_commands(std::vector<Command>& table) {
  table.push_back(Command{
      .name = "app_paths",
      .handler = [](CommandContext& ctx) -> util::Result<util::Json> { return to_json(ctx.state.paths); }});
  table.push_back(Command{.name = "cancel_job", .handler = [](CommandContext& ctx) {
                            request_cancel(ctx.state);
                            return none();
                          }});
  table.push_back(
      Command{.name = "write_text_file",
              .args = {{.key = "path", .type = ArgType::Text}, {.key = "content", .type = ArgType::Text}},
              .handler = [](CommandContext& ctx) -> util::Result<util::Json> {
                return answer(write_text_file(arg_text(ctx.args, "path"), arg_text(ctx.args, "content")));
              }});
  // Nothing waits for the running job: its thread ends with the process.
  table.push_back(Command{.name = "force_quit", .handler = [](CommandContext& ctx) {
                            request_cancel(ctx.state);
                            ctx.desktop.quit(0);
                            return none();
                          }});
}

}  // namespace app
