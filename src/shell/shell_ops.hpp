#pragma once
// The shell's own operations the page may call ("shell:" + name): file dialogs, opening
// links, revealing items, notifications and launch at login. Main thread only.
#include <gtk/gtk.h>

#include <string>
#include <string_view>
#include <vector>

#include "app/command_table.hpp"
#include "shell/bridge.hpp"
#include "util/error.hpp"
#include "util/json.hpp"

namespace shell {

class ShellOps {
 public:
  static constexpr std::string_view kPrefix = "shell:";

  // `program` is this executable's absolute path, written into the launch-at-login entry.
  ShellOps(GtkWindow* window, std::string program) : window_(window), program_(std::move(program)) {}

  // Runs one operation (name without the prefix) once its arguments pass the command table's
  // checks; an operation not offered is refused.
  void call(const std::string& name, const util::Json& args, const BridgeReply& reply);

  // The operations themselves, given checked arguments.
  void file_dialog(bool save, const util::Json& args, const BridgeReply& reply);
  void reveal_items(const util::Json& args, const BridgeReply& reply);
  const std::string& program() const { return program_; }

 private:
  GtkWindow* window_;
  std::string program_;
};

// An operation the page may call, with its arguments: the same checks as the command table's.
// The interface's description of each is checked against this table as against the commands'.
struct Operation {
  std::string_view name;
  std::vector<app::ArgSpec> args;
  void (*run)(ShellOps& ops, const util::Json& args, const BridgeReply& reply);
};
const std::vector<Operation>& shell_operations();

// A file dialog's filter, as the page gives it: {name, extensions}.
struct DialogFilter {
  std::string name;
  std::vector<std::string> extensions;
};
util::Result<DialogFilter> read_filter(const util::Json& v);

// What a file dialog answers for the file name it chose: the path itself, or a refusal when the
// name is not valid UTF-8 (the page could only be given a changed path, naming another file).
util::Result<std::string> chosen_path(const char* filename);

// Opens an address the page may open (see url_admitted) with the default handler.
util::Result<void> open_admitted_url(const std::string& url, bool names_program);

}  // namespace shell
