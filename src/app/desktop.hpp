#pragma once
// What the commands need of the desktop beyond a job's events: opening an address in the
// default browser (the OAuth sign-in) and ending the application. The window implements it;
// tests record it. Every method may be called from any thread.
#include <string>

#include "jobs/event_sink.hpp"
#include "util/error.hpp"

namespace app {

class Desktop : public jobs::EventSink {
 public:
  // Opens an https address with the user's default handler.
  virtual util::Result<void> open_uri(const std::string& uri) = 0;
  // Asks the application to exit with this code when its loop next runs.
  virtual void quit(int code) = 0;
};

}  // namespace app
