#pragma once
// Desktop notifications through the session's notification service (libnotify).
#include <string>

namespace shell {

// Queues a notification and returns at once. One worker sends them in the order given; without a
// notification service each is dropped, never an error.
void show_notification(const std::string& title, const std::string& body);

}  // namespace shell
