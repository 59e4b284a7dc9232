/*
 * Builds a command as text pieces with literals between them; appends go to the last piece, and a
 * refused value adds nothing.
 */
#include "imap_src/command.hpp"

namespace imap_src {

bool has_line_break(std::string_view value) { return value.find_first_of("\r\n") != std::string_view::npos; }

std::string quote(std::string_view value) {
  std::string out;
  out.reserve(value.size() + 2);
  out += '"';
  for (char c : value) {
    // Escaped so neither character ends the string early: a"b becomes "a\"b".
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  out += '"';
  return out;
}

Command& Command::atom(std::string_view text) {
  // Atoms come from the program, but a line break in one would still end the command early.
  if (has_line_break(text)) {
    refused_ = true;
    return *this;
  }
  pieces_.back() += ' ';
  pieces_.back() += text;
  return *this;
}

Command& Command::quoted(std::string_view value) {
  if (has_line_break(value)) {
    refused_ = true;
    return *this;
  }
  pieces_.back() += ' ';
  pieces_.back() += quote(value);
  return *this;
}

Command& Command::literal(std::string_view bytes) {
  pieces_.back() += " {" + std::to_string(bytes.size()) + "}";
  literals_.push_back(bytes);
  // Later text must follow the literal's bytes, so a new piece starts, even if it stays empty;
  // pieces_ stays one longer than literals_.
  pieces_.emplace_back();
  return *this;
}

}  // namespace imap_src
