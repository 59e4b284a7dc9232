#pragma once
// The protocol layer's errors, told apart by kind. Converts to util::Error where an operation
// returns the protocol error unchanged.
#include <expected>
#include <string>

#include "util/error.hpp"

namespace imap_src {

enum class ErrorKind {
  No,                   // tagged NO
  Bad,                  // tagged BAD
  Bye,                  // the server ended the session (untagged BYE)
  ConnectionLost,       // closed, reset, timed out, TLS failure
  Unparsable,           // a reply that does not follow the protocol
  RefusedArgument,      // a value with CR or LF, refused before sending
  RefusedContinuation,  // the server answered a literal with a completion instead of "+"
  TooLarge,             // a literal beyond what the response may hold, refused unread
  // Refused before anything was sent:
  FolderChanged,  // the folder's UIDVALIDITY is not the one the UIDs were read under
  Unsupported,    // the server did not announce what the step needs (the text says what)
  // Found in what the server did:
  ExpungedUnasked,  // a UID EXPUNGE removed messages that were not asked (the text says how many);
                    // nothing more is deleted on that session
  NotExpunged,      // the server did not remove a message asked (another program may have taken it)
};

// The text of ErrorKind::FolderChanged: the same UID may name another message now.
inline constexpr const char* kFolderChanged = "a pasta mudou no servidor: analise de novo";

struct ImapError {
  ErrorKind kind = ErrorKind::ConnectionLost;
  std::string text;  // the server's human-readable text, or what went wrong locally
  std::string code;  // the server's response code (without brackets), if any

  // The error's text for people, e.g. "o servidor respondeu NO: [OVERQUOTA] Quota exceeded".
  std::string message() const;
  util::Error error() const { return util::Error(message()); }
  operator util::Error() const { return error(); }
};

// Whether a command that was sent may have been carried out although its answer was not read: the
// connection was lost or ended, or the reply could not be read through.
inline bool answer_lost(const ImapError& e) {
  return e.kind == ErrorKind::ConnectionLost || e.kind == ErrorKind::Bye || e.kind == ErrorKind::Unparsable ||
         e.kind == ErrorKind::TooLarge;
}

template <class T>
using ImapResult = std::expected<T, ImapError>;

inline std::unexpected<ImapError> imap_fail(ErrorKind kind, std::string text, std::string code = {}) {
  return std::unexpected(ImapError{kind, std::move(text), std::move(code)});
}

}  // namespace imap_src
