#pragma once
// A loopback TCP proxy that holds every byte for a fixed time in each direction: a server as far
// away as the delay says, for the benchmark's distant scan. Each accepted connection is relayed to
// the upstream port on 127.0.0.1.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace bench {

class DelayProxy {
 public:
  DelayProxy(std::uint16_t upstream, std::chrono::milliseconds delay);
  ~DelayProxy();
  DelayProxy(const DelayProxy&) = delete;
  DelayProxy& operator=(const DelayProxy&) = delete;

  std::uint16_t port() const { return port_; }

 private:
  struct Pipe;
  void accept_loop();

  std::uint16_t upstream_;
  std::chrono::milliseconds delay_;
  int listen_fd_ = -1;
  std::uint16_t port_ = 0;
  std::atomic<bool> stopping_{false};
  std::thread acceptor_;
  std::mutex mutex_;
  std::vector<std::unique_ptr<Pipe>> pipes_;
};

}  // namespace bench
