/*
 * Accepts loopback connections on one thread and hands each to a worker thread, which does the TLS
 * handshake if there is a context, waits out the delay and sends the greeting. One mutex guards
 * the stop flag, the open descriptors and the worker list. Destruction sets the flag, shuts the
 * sockets down to unblock the threads, and joins the acceptor before the workers, so the list
 * cannot grow while it is walked.
 */
#include "greeting_server.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

namespace autodetect_test {

GreetingServer::GreetingServer(fixtures::SslCtxPtr tls, std::string greeting, std::chrono::milliseconds delay)
    : tls_(std::move(tls)), greeting_(std::move(greeting)), delay_(delay) {
  listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (listen_fd_ < 0 || ::bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(listen_fd_, 16) != 0)
    throw std::runtime_error("greeting server: cannot listen");
  socklen_t len = sizeof addr;
  ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len);
  port_ = ntohs(addr.sin_port);
  acceptor_ = std::thread([this] {
    for (;;) {
      int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
      // Checking the flag and recording the descriptor under one lock leaves no gap: either the
      // destructor finds the socket in open_, or this thread sees the flag and closes it.
      std::lock_guard lock(mu_);
      if (stopping_) {
        if (fd >= 0) ::close(fd);
        return;
      }
      if (fd < 0) continue;
      ++connections_;
      open_.insert(fd);
      workers_.emplace_back([this, fd] { serve(fd); });
    }
  });
}

GreetingServer::~GreetingServer() {
  {
    std::lock_guard lock(mu_);
    stopping_ = true;
    for (int fd : open_) ::shutdown(fd, SHUT_RDWR);
  }
  cv_.notify_all();
  ::shutdown(listen_fd_, SHUT_RDWR);  // wakes accept
  acceptor_.join();
  for (auto& t : workers_) t.join();
  ::close(listen_fd_);
}

void GreetingServer::serve(int fd) {
  SSL* ssl = nullptr;
  bool ok = true;
  if (tls_) {
    ssl = SSL_new(tls_.get());
    SSL_set_fd(ssl, fd);
    ok = SSL_accept(ssl) == 1;
  }
  if (ok) {
    std::unique_lock lock(mu_);
    // Waiting on the condition instead of sleeping lets the destructor cut a long delay short.
    bool stopped = cv_.wait_for(lock, delay_, [&] { return stopping_; });
    if (!stopped && greeting_.empty()) cv_.wait(lock, [&] { return stopping_; });
    lock.unlock();
    if (!stopped && !greeting_.empty()) {
      if (ssl) {
        SSL_write(ssl, greeting_.data(), static_cast<int>(greeting_.size()));
        SSL_shutdown(ssl);
      } else {
        (void)!::send(fd, greeting_.data(), greeting_.size(), MSG_NOSIGNAL);
      }
    }
  }
  if (ssl) SSL_free(ssl);
  std::lock_guard lock(mu_);
  // Erased and closed under the lock, so the destructor cannot shut down a number the system has
  // since reused.
  open_.erase(fd);
  ::close(fd);
}

}  // namespace autodetect_test
