/*
 * Turns a protocol error into one Portuguese sentence for people: the kind picks the wording, and
 * the conversion to util::Error keeps only this sentence.
 */
#include "imap_src/imap_error.hpp"

#include <fmt/format.h>

namespace imap_src {

std::string ImapError::message() const {
  // Without a code the brackets are left out, rather than printed empty.
  std::string server = code.empty() ? text : fmt::format("[{}] {}", code, text);
  switch (kind) {
    case ErrorKind::No:
      return fmt::format("o servidor respondeu NO: {}", server);
    case ErrorKind::Bad:
      return fmt::format("o servidor respondeu BAD: {}", server);
    case ErrorKind::Bye:
      return fmt::format("o servidor terminou a sessão: {}", server);
    case ErrorKind::ConnectionLost:
      return fmt::format("ligação ao servidor perdida: {}", text);
    case ErrorKind::Unparsable:
      return fmt::format("resposta IMAP ilegível: {}", text);
    case ErrorKind::RefusedArgument:
      // Never the value itself: it may be a password.
      return "valor recusado antes do envio: contém uma quebra de linha (CR ou LF)";
    case ErrorKind::TooLarge:
      return fmt::format("resposta IMAP recusada por ser grande demais: {}", text);
    case ErrorKind::RefusedContinuation:
      return fmt::format("o servidor não aceitou o envio do literal: {}", server);
    // The wording is fixed, so whatever text the error carries is not shown.
    case ErrorKind::FolderChanged:
      return kFolderChanged;
    // The text must already read as a full message, since no prefix is added.
    case ErrorKind::Unsupported:
    case ErrorKind::ExpungedUnasked:
    case ErrorKind::NotExpunged:
      return text;
  }
  // Reached only by a value outside the enumerators: each has its case above.
  return text;
}

}  // namespace imap_src
