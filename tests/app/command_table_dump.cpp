// Writes the back end's own command table as JSON on standard output, for the interface's
// contract test (web/src/api/commands.test.ts) to compare with its description of each command:
//   {"name", "args": [{"key", "type", "optional"}], "runs": "main"|"background", "confirmed", "slot"}
#include <cstdio>

#include "app/command_table.hpp"

namespace {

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
  return "?";
}

}  // namespace

int main() {
  util::Json out = util::Json::array();
  for (const app::Command& c : app::command_table()) {
    util::Json args = util::Json::array();
    for (const app::ArgSpec& a : c.args)
      args.push_back({{"key", a.key}, {"type", type_name(a.type)}, {"optional", a.optional}});
    out.push_back({{"name", c.name},
                   {"args", std::move(args)},
                   {"runs", c.runs == app::Runs::Main ? "main" : "background"},
                   {"confirmed", c.confirmed},
                   {"slot", c.slot}});
  }
  std::puts(out.dump(1).c_str());
  return 0;
}
