#pragma once
// The command table: every command the interface may call, its arguments (read and checked in
// order before anything else), whether it runs on the main thread or in the background, whether
// it takes `confirmed` and whether it claims the single-job slot.
#include <cstddef>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/app_state.hpp"
#include "app/desktop.hpp"
#include "util/error.hpp"
#include "util/json.hpp"
#include "util/json_read.hpp"
#include "util/word_set.hpp"

namespace app {

// Word: one text of a fixed list (an enumerated value), refused like a record's bad variant.
enum class ArgType { Text, I64, U64, Bool, I64List, TextList, Record, Word };

// Checks a record argument; the error's text is the reason quoted after "invalid args ...: ".
using RecordCheck = std::function<util::Result<void>(const util::Json&)>;

// The check of a record argument made from the record's own reader.
template <class T>
RecordCheck check_with(util::Result<T> (*read)(const util::Json&)) {
  return [read](const util::Json& v) -> util::Result<void> {
    auto r = read(v);
    if (!r) return util::fail(r.error());
    return {};
  };
}

struct ArgSpec {
  std::string key;
  ArgType type;
  bool optional = false;
  RecordCheck check = nullptr;                   // for ArgType::Record
  std::span<const std::string_view> words = {};  // for ArgType::Word
};

// A word argument: one of the words of `set`, the list its enumeration is read with. The ArgSpec
// keeps a view of those words: `set` is a constant of the program.
template <class E, std::size_t N>
ArgSpec word_arg(std::string key, const util::WordSet<E, N>& set) {
  return {.key = std::move(key), .type = ArgType::Word, .words = set.words};
}

// What a handler gets. `args` has passed every ArgSpec check, so reading a required key with
// the type it was declared with cannot fail; an optional one may be absent or null.
struct CommandContext {
  const util::Json& args;
  AppState& state;
  Desktop& desktop;
};

using Handler = std::function<util::Result<util::Json>(CommandContext&)>;

enum class Runs { Main, Background };

struct Command {
  std::string name;
  std::vector<ArgSpec> args = {};
  Runs runs = Runs::Main;
  bool confirmed = false;  // takes `confirmed` (declare it last in args, as a Bool)
  bool slot = false;       // a long job: claims AppState.busy
  Handler handler;
};

// Reading checked arguments.
std::string arg_text(const util::Json& args, const std::string& key);
std::optional<std::string> arg_opt_text(const util::Json& args, const std::string& key);
std::vector<std::string> arg_texts(const util::Json& args, const std::string& key);
std::int64_t arg_i64(const util::Json& args, const std::string& key);
std::uint64_t arg_u64(const util::Json& args, const std::string& key);
bool arg_bool(const util::Json& args, const std::string& key);
std::optional<bool> arg_opt_bool(const util::Json& args, const std::string& key);
// The value a checked word argument names, read by the same lookup that checked it.
template <class E, std::size_t N>
E arg_word(const util::Json& args, const std::string& key, const util::WordSet<E, N>& set) {
  return static_cast<E>(util::word_index(args.at(key), set.words).value());
}

// Each domain adds its commands to the table.
void add_shell_commands(std::vector<Command>& table);
void add_update_commands(std::vector<Command>& table);
void add_index_commands(std::vector<Command>& table);
void add_account_commands(std::vector<Command>& table);
void add_detect_commands(std::vector<Command>& table);
void add_job_commands(std::vector<Command>& table);
void add_rule_commands(std::vector<Command>& table);
void add_disk_commands(std::vector<Command>& table);
void add_disk_clean_commands(std::vector<Command>& table);
// At the program's start: what a stopped administrator clean left aside goes back, on a thread of
// its own and while no clean runs; the user is told through `events` (it lives as long as the
// process).
void restore_left_aside_at_start(const AppState& state, jobs::EventSink& events);

// The whole table, domain by domain. The interface's own description of each command is checked
// against it (tests/app/command_table_dump.cpp writes it out).
std::vector<Command> command_table();

}  // namespace app
