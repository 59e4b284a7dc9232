#pragma once
// A fake IMAP server that only greets: on each connection it (optionally) waits, sends one
// scripted greeting and closes; an empty greeting holds the connection open, silent, until the
// server stops. TLS with the given context, or plain text when it is null.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "fixtures/test_ca.hpp"

namespace autodetect_test {

class GreetingServer {
 public:
  GreetingServer(fixtures::SslCtxPtr tls, std::string greeting, std::chrono::milliseconds delay = {});
  ~GreetingServer();
  GreetingServer(const GreetingServer&) = delete;
  GreetingServer& operator=(const GreetingServer&) = delete;

  std::uint16_t port() const { return port_; }
  std::size_t connections() const { return connections_; }

 private:
  void serve(int fd);
  fixtures::SslCtxPtr tls_;
  std::string greeting_;
  std::chrono::milliseconds delay_;
  int listen_fd_ = -1;
  std::uint16_t port_ = 0;
  std::atomic<std::size_t> connections_{0};
  std::thread acceptor_;
  std::mutex mu_;
  std::condition_variable cv_;
  bool stopping_ = false;
  std::set<int> open_;
  std::vector<std::thread> workers_;
};

}  // namespace autodetect_test
