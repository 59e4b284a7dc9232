#pragma once
// The error every operation returns: one message and the ordered chain of causes.
#include <expected>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "util/word_set.hpp"

namespace util {

// The kinds of failure the interface acts on (beside showing the text); every other failure is
// `None`. Their names on the wire are stable: see kErrorCodes.
enum class ErrorCode {
  None,
  SlotTaken,
  NeedsConfirmation,
  IndexConverting,
  Cancelled,
  NotFound,
  UnknownCommand
};
inline constexpr WordSet<ErrorCode, 7> kErrorCodes{{"", "slot_taken", "needs_confirmation",
                                                    "index_converting", "cancelled", "not_found",
                                                    "unknown_command"}};

// The code's name on the wire; empty for None.
constexpr std::string_view code_name(ErrorCode code) { return kErrorCodes.word(code); }

class Error {
 public:
  Error() = default;
  explicit Error(std::string message, ErrorCode code = ErrorCode::None)
      : message_(std::move(message)), code_(code) {}

  // The outermost message, without its causes.
  const std::string& message() const { return message_; }
  const std::vector<std::string>& causes() const { return causes_; }

  // The kind, kept through every context added around it.
  ErrorCode code() const { return code_; }

  // Wraps this error as the cause of a new outer message: "outer: this: causes...".
  Error context(std::string outer) const&;
  Error context(std::string outer) &&;

  // The text the interface shows: the message, then ": " and each cause in order.
  std::string text() const;

 private:
  std::string message_;
  std::vector<std::string> causes_;
  ErrorCode code_ = ErrorCode::None;
};

template <class T>
using Result = std::expected<T, Error>;

// Shorthand for a failure: `return util::fail("sem pasta de dados");`
inline std::unexpected<Error> fail(std::string message, ErrorCode code = ErrorCode::None) {
  return std::unexpected(Error(std::move(message), code));
}
inline std::unexpected<Error> fail(Error e) { return std::unexpected(std::move(e)); }

}  // namespace util
