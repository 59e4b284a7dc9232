/*
 * Builds error chains from the outside in: wrapping "b: c" with "a" reads "a: b: c".
 */
#include "util/error.hpp"

namespace util {

Error Error::context(std::string outer) const& {
  Error copy = *this;
  return std::move(copy).context(std::move(outer));
}

Error Error::context(std::string outer) && {
  Error e(std::move(outer), code_);
  e.causes_.reserve(causes_.size() + 1);
  // The old message goes ahead of its own causes, keeping outermost first.
  e.causes_.push_back(std::move(message_));
  for (auto& c : causes_) e.causes_.push_back(std::move(c));
  return e;
}

std::string Error::text() const {
  std::string out = message_;
  for (const auto& c : causes_) {
    out += ": ";
    out += c;
  }
  return out;
}

}  // namespace util
