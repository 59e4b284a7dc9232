#pragma once
// Builds the text of one IMAP command (without its tag). Mailbox names and credentials go in as
// quoted strings; a value holding CR or LF marks the command refused, and nothing of it is sent.
#include <string>
#include <string_view>
#include <vector>

namespace imap_src {

// `value` as an IMAP quoted string: between double quotes, each backslash and double quote
// preceded by a backslash. The caller has checked for CR and LF.
std::string quote(std::string_view value);
bool has_line_break(std::string_view value);

class Command {
 public:
  // The command name and anything that needs no quoting, e.g. "UID FETCH".
  explicit Command(std::string_view verb) : pieces_{std::string(verb)} {}

  // Appended after a space, as it is: UIDs, sequence sets, item lists, patterns, flags. CR or LF
  // refuses the command.
  Command& atom(std::string_view text);
  // Appended after a space as a quoted string; CR or LF refuses the command.
  Command& quoted(std::string_view value);
  // Appended after a space as a synchronizing literal: "{n}", then the server's "+" is awaited
  // before the bytes are sent.
  Command& literal(std::string_view bytes);
  // The bytes are not copied (a message can be tens of megabytes): they must outlive the
  // command, so a temporary string is refused when the program is compiled.
  Command& literal(std::string&& bytes) = delete;

  // Marks the command refused (a value it was built from holds CR or LF).
  Command& refuse() {
    refused_ = true;
    return *this;
  }
  bool refused() const { return refused_; }
  // The text pieces: pieces[i] is followed by literals[i] (when there is one).
  const std::vector<std::string>& pieces() const { return pieces_; }
  const std::vector<std::string_view>& literals() const { return literals_; }
  // The first piece, for logs and tests (never carries a refused value).
  const std::string& head() const { return pieces_.front(); }

 private:
  std::vector<std::string> pieces_;
  std::vector<std::string_view> literals_;
  bool refused_ = false;
};

}  // namespace imap_src
