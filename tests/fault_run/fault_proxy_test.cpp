// The fault proxy the fault-injection run relies on: it cuts exactly where asked, in either
// direction, stalls, calls back once, and notes where each side's writes ended.
#include "fixtures/fault_proxy.hpp"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>

namespace {

using fixtures::Fault;
using fixtures::FaultProxy;
using fixtures::Flow;

int listen_loopback(std::uint16_t& port) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  EXPECT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  EXPECT_EQ(listen(fd, 4), 0);
  getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  port = ntohs(a.sin_port);
  return fd;
}

int connect_loopback(std::uint16_t port) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  EXPECT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  return fd;
}

void send_all(int fd, const std::string& s) {
  ASSERT_EQ(write(fd, s.data(), s.size()), static_cast<ssize_t>(s.size()));
}

// What comes until `limit` bytes are there, the stream ends, or nothing came for `quiet` ms.
std::string read_upto(int fd, std::size_t limit, int quiet = 2000) {
  std::string out;
  char buf[256];
  while (out.size() < limit) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, quiet) <= 0) return out;
    const ssize_t n = read(fd, buf, std::min(sizeof buf, limit - out.size()));
    if (n <= 0) return out;
    out.append(buf, static_cast<std::size_t>(n));
  }
  return out;
}

// Everything until the end of the stream, or until nothing came for `quiet` ms.
std::string read_all(int fd, int quiet = 2000) { return read_upto(fd, std::string::npos, quiet); }

// Waits (a few seconds at most) until `done` holds.
template <typename Done>
bool wait_until(Done done) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// A server that sends `greeting` on accept and keeps what it receives.
class Upstream {
 public:
  explicit Upstream(std::string greeting) {
    listen_fd_ = listen_loopback(port_);
    thread_ = std::thread([this, greeting] {
      conn_ = accept(listen_fd_, nullptr, nullptr);
      send_all(conn_, greeting);
      received_ = read_all(conn_);
    });
  }
  ~Upstream() {
    if (thread_.joinable()) thread_.join();
    close(conn_);
    close(listen_fd_);
  }
  std::uint16_t port() const { return port_; }
  std::string received() {
    thread_.join();
    return received_;
  }

 private:
  int listen_fd_ = -1, conn_ = -1;
  std::uint16_t port_ = 0;
  std::thread thread_;
  std::string received_;
};

TEST(FaultProxy, CutsAtTheChosenByteOfEitherDirection) {
  struct Case {
    Flow flow;
    std::uint64_t at;
    std::string server_gets, client_gets;
  };
  for (const Case& c : {Case{Flow::Up, 5, "hello", "greeting"}, Case{Flow::Down, 3, "", "gre"},
                        Case{Flow::Up, 0, "", "greeting"}}) {
    Upstream server("greeting");
    FaultProxy proxy(server.port());
    proxy.arm({.kind = Fault::Kind::Cut, .connection = 0, .flow = c.flow, .at = c.at, .call = {}});
    int fd = connect_loopback(proxy.port());
    std::string got;
    if (c.flow == Flow::Up) {
      got = read_upto(fd, 8);  // the whole greeting first: the cut is in what the client sends
      send_all(fd, "hello world");
    }
    got += read_all(fd);
    EXPECT_EQ(got, c.client_gets);
    EXPECT_EQ(server.received(), c.server_gets);
    EXPECT_TRUE(proxy.fired());
    close(fd);
  }
}

TEST(FaultProxy, CallsBackOnceThenCuts) {
  Upstream server("");
  FaultProxy proxy(server.port());
  int calls = 0;
  proxy.arm(
      {.kind = Fault::Kind::Call, .connection = 0, .flow = Flow::Up, .at = 4, .call = [&] { ++calls; }});
  int fd = connect_loopback(proxy.port());
  send_all(fd, "abcdefgh");
  EXPECT_EQ(read_all(fd), "");
  EXPECT_EQ(server.received(), "abcd");
  EXPECT_EQ(calls, 1);
  close(fd);
}

TEST(FaultProxy, StallPassesNothingMore) {
  Upstream server("0123456789");
  FaultProxy proxy(server.port());
  proxy.arm({.kind = Fault::Kind::Stall, .connection = 0, .flow = Flow::Down, .at = 4, .call = {}});
  int fd = connect_loopback(proxy.port());
  EXPECT_EQ(read_upto(fd, 4), "0123");
  EXPECT_EQ(read_all(fd, 300), "");
  send_all(fd, "ignored");
  EXPECT_EQ(read_all(fd, 300), "");
  shutdown(fd, SHUT_RDWR);
  close(fd);
  proxy.reset();
  EXPECT_EQ(server.received(), "");
}

TEST(FaultProxy, NotesWhereEachWriteEndedAndOnlyArmedConnectionsFail) {
  Upstream server("hi");
  FaultProxy proxy(server.port());
  int fd = connect_loopback(proxy.port());
  EXPECT_EQ(read_upto(fd, 2), "hi");
  send_all(fd, "aa");
  // Two writes only when the proxy has read the first before the second comes.
  ASSERT_TRUE(wait_until([&] {
    auto t = proxy.trace();
    return !t.empty() && !t[0].up.empty();
  }));
  send_all(fd, "bbb");
  shutdown(fd, SHUT_WR);
  EXPECT_EQ(server.received(), "aabbb");
  auto trace = proxy.trace();
  ASSERT_EQ(trace.size(), 1u);
  EXPECT_EQ(trace[0].up, (std::vector<std::uint64_t>{2, 5}));
  EXPECT_EQ(trace[0].down, (std::vector<std::uint64_t>{2}));
  EXPECT_FALSE(proxy.fired());
  close(fd);
}

}  // namespace
