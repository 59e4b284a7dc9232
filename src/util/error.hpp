#pragma once
// The error every operation returns: one message and the ordered chain of causes.
#include <expected>
#include <string>
#include <utility>
#include <vector>

namespace util {

class Error {
 public:
  Error() = default;
  explicit Error(std::string message) : message_(std::move(message)) {}

  // The outermost message, without its causes.
  const std::string& message() const { return message_; }
  const std::vector<std::string>& causes() const { return causes_; }

  // Wraps this error as the cause of a new outer message: "outer: this: causes...".
  Error context(std::string outer) const&;
  Error context(std::string outer) &&;

  // The text the interface shows: the message, then ": " and each cause in order.
  std::string text() const;

 private:
  std::string message_;
  std::vector<std::string> causes_;
};

template <class T>
using Result = std::expected<T, Error>;

// Shorthand for a failure: `return util::fail("sem pasta de dados");`
inline std::unexpected<Error> fail(std::string message) { return std::unexpected(Error(std::move(message))); }
inline std::unexpected<Error> fail(Error e) { return std::unexpected(std::move(e)); }

}  // namespace util
