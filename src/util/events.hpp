#pragma once
// How work below the shell tells the interface something ("progress", "rules-changed",
// "close-blocked"). The shell implements it; tests record it. emit() may be called from any
// thread and never fails the caller: a lost event is ignored.
#include <string_view>

#include "util/json.hpp"

namespace util {

class EventSink {
 public:
  virtual ~EventSink() = default;
  virtual void emit(std::string_view event, const Json& payload) = 0;
};

}  // namespace util
