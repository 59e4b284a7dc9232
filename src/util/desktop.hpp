#pragma once
// The desktop services that work below the shell needs: opening an address in the default
// browser (OAuth sign-in), desktop notifications, and ending the application. The shell
// implements it; tests record it. Every method may be called from any thread.
#include <string>

#include "util/error.hpp"
#include "util/events.hpp"

namespace util {

class Desktop : public EventSink {
 public:
  // Opens an https address with the user's default handler.
  virtual Result<void> open_uri(const std::string& uri) = 0;
  // Shows a desktop notification; with no notification service it is dropped, never an error.
  virtual void notify(const std::string& title, const std::string& body) = 0;
  // Asks the application to exit with this code when its loop next runs.
  virtual void quit(int code) = 0;
};

}  // namespace util
