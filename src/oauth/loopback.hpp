#pragma once
// The loopback listener that the browser comes back to after the sign-in page.
#include <chrono>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "util/error.hpp"
#include "util/unique_fd.hpp"

namespace oauth {

// The query of one redirect: keys as sent, values decoded; a repeated key keeps its last value.
using Query = std::map<std::string, std::string>;

// The query of a request target ("/?code=..&state=..").
Query parse_query(std::string_view target);

// The page answered to the browser (200 whatever the message).
std::string reply_page(bool success);

class Loopback {
 public:
  // Binds 127.0.0.1:`port` (0: the system picks one), and the same port on ::1 when the computer
  // has it. The error is the system's own text.
  static util::Result<Loopback> open(std::uint16_t port);

  std::uint16_t port() const { return port_; }

  // Answers every request until one carries "code" or "error" with the expected state, and
  // returns its query; a request under another state (or none) is answered with the failure
  // page and changes nothing. Connections that send nothing usable in time, too much, or garbage are
  // answered (when possible) with the failure page and dropped; the wait goes on. Fails with
  // `timeout_text` once `deadline` has passed.
  util::Result<Query> wait(std::chrono::steady_clock::time_point deadline, const std::string& state,
                           const std::string& timeout_text);

 private:
  Loopback(util::UniqueFd fd, util::UniqueFd fd6, std::uint16_t port)
      : fd_(std::move(fd)), fd6_(std::move(fd6)), port_(port) {}
  util::UniqueFd fd_;
  util::UniqueFd fd6_;  // [::1], when there is one
  std::uint16_t port_ = 0;
};

}  // namespace oauth
