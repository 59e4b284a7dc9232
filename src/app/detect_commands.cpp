// The command detect_email.
#include "app/command_answer.hpp"
#include "app/command_table.hpp"
#include "autodetect/detect.hpp"

namespace app {

void add_detect_commands(std::vector<Command>& table) {
  // Runs in the background without the job slot or the index: several may run beside a job.
  table.push_back({.name = "detect_email",
                   .args = {{.key = "email", .type = ArgType::Text}},
                   .runs = Runs::Background,
                   .handler = [](CommandContext& c) -> util::Result<util::Json> {
                     return answer(autodetect::detect(arg_text(c.args, "email")));
                   }});
}

}  // namespace app
