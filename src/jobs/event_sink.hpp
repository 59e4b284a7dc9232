#pragma once
// How a job tells what happens: events to the interface ("progress", "rules-changed",
// "close-blocked") and desktop notifications to the user. All a job is given of the desktop.
// The window implements it; tests record it. Both may be called from any thread and never fail
// the caller: a lost event or an unshown notification is ignored.
#include <string>
#include <string_view>

#include "util/json.hpp"

namespace jobs {

class EventSink {
 public:
  virtual ~EventSink() = default;
  virtual void emit(std::string_view event, const util::Json& payload) = 0;
  virtual void notify(const std::string& title, const std::string& body) = 0;
};

}  // namespace jobs
