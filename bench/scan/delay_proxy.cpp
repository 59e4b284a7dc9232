/*
 * Relays loopback TCP connections with added latency. One accept loop pairs every client with its
 * own upstream connection and gives each of the two directions a reader and a writer thread,
 * joined by a timestamped queue. The destructor stops the accept loop first, so that no new pair
 * can appear while the existing ones are torn down.
 */
#include "delay_proxy.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <condition_variable>
#include <deque>
#include <stdexcept>
#include <string>

namespace bench {
namespace {

using Clock = std::chrono::steady_clock;

sockaddr_in loopback(std::uint16_t port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return a;
}

// Without this, Nagle's algorithm could hold back small writes and add waiting beyond the
// configured delay.
void no_delay(int fd) {
  int one = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

}  // namespace

// One direction of one connection: a reader stamps each chunk as it arrives, a writer sends it
// once its time has come. Closing the source closes the destination's sending side after the
// last chunk.
struct Direction {
  int from = -1, to = -1;
  std::chrono::milliseconds delay;
  // Guards `queue` and `ended`, which both threads use.
  std::mutex mutex;
  std::condition_variable ready;
  std::deque<std::pair<Clock::time_point, std::string>> queue;
  bool ended = false;
  std::thread reader, writer;

  void start() {
    reader = std::thread([this] {
      char buf[64 * 1024];
      for (;;) {
        const ssize_t n = read(from, buf, sizeof buf);
        std::lock_guard lock(mutex);
        if (n <= 0) {
          ended = true;
          ready.notify_all();
          return;
        }
        // The due time counts from arrival, so delays overlap instead of adding up: with 10 ms,
        // chunks read at 0 and 3 ms are due at 10 and 13 ms.
        queue.emplace_back(Clock::now() + delay, std::string(buf, static_cast<std::size_t>(n)));
        ready.notify_all();
      }
    });
    writer = std::thread([this] {
      for (;;) {
        std::unique_lock lock(mutex);
        ready.wait(lock, [&] { return ended || !queue.empty(); });
        // `ended` alone does not stop the writer; chunks still queued go out first, each at its
        // due time.
        if (queue.empty()) {
          shutdown(to, SHUT_WR);
          return;
        }
        auto [due, bytes] = std::move(queue.front());
        queue.pop_front();
        // Released before the sleep, so the reader can go on stamping new arrivals meanwhile.
        lock.unlock();
        std::this_thread::sleep_until(due);
        for (std::size_t sent = 0; sent < bytes.size();) {
          const ssize_t n = write(to, bytes.data() + sent, bytes.size() - sent);
          if (n <= 0) return;
          sent += static_cast<std::size_t>(n);
        }
      }
    });
  }
  void join() {
    if (reader.joinable()) reader.join();
    if (writer.joinable()) writer.join();
  }
};

struct DelayProxy::Pipe {
  int client = -1, server = -1;
  Direction up, down;
  ~Pipe() {
    // Shutting both sockets down wakes readers blocked in `read`; the descriptors are closed only
    // after the joins, when no thread uses them.
    shutdown(client, SHUT_RDWR);
    shutdown(server, SHUT_RDWR);
    up.join();
    down.join();
    close(client);
    close(server);
  }
};

DelayProxy::DelayProxy(std::uint16_t upstream, std::chrono::milliseconds delay)
    : upstream_(upstream), delay_(delay) {
  listen_fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // Port 0 lets the kernel choose a free port, which `getsockname` reads back.
  sockaddr_in a = loopback(0);
  socklen_t len = sizeof a;
  if (bind(listen_fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(listen_fd_, 16) != 0 ||
      getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&a), &len) != 0)
    throw std::runtime_error("delay proxy: cannot listen");
  port_ = ntohs(a.sin_port);
  acceptor_ = std::thread([this] { accept_loop(); });
}

DelayProxy::~DelayProxy() {
  stopping_ = true;
  shutdown(listen_fd_, SHUT_RDWR);
  acceptor_.join();
  close(listen_fd_);
  std::lock_guard lock(mutex_);
  pipes_.clear();
}

void DelayProxy::accept_loop() {
  for (;;) {
    const int client = accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0 || stopping_) {
      if (client >= 0) close(client);
      return;
    }
    const int server = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a = loopback(upstream_);
    if (connect(server, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
      close(client);
      close(server);
      continue;
    }
    no_delay(client);
    no_delay(server);
    // On the heap because the threads keep pointers to its directions, which must not move when
    // `pipes_` grows.
    auto pipe = std::make_unique<Pipe>();
    pipe->client = client;
    pipe->server = server;
    for (Direction* d : {&pipe->up, &pipe->down}) d->delay = delay_;
    pipe->up.from = client;
    pipe->up.to = server;
    pipe->down.from = server;
    pipe->down.to = client;
    pipe->up.start();
    pipe->down.start();
    std::lock_guard lock(mutex_);
    pipes_.push_back(std::move(pipe));
  }
}

}  // namespace bench
