#include "app/command_table.hpp"
#include "autodetect/detect.hpp"

namespace app {

void add_detect_commands(std::vector<Command>& table) {
  // Runs in the background without the job slot or the index: several may run beside a job.
  table.push_back({"detect_email",
                   {{"email", ArgType::Text}},
                   Runs::Background,
                   false,
                   false,
                   [](CommandContext& c) -> util::Result<util::Json> {
                     auto found = autodetect::detect(arg_text(c.args, "email"));
                     if (!found) return util::fail(found.error());
                     return autodetect::to_json(*found);
                   }});
}

}  // namespace app
