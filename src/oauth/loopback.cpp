#include "oauth/loopback.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <vector>

#include "oauth/helpers.hpp"
#include "util/utf8.hpp"

namespace oauth {
namespace {

constexpr std::size_t kLineLimit = 8192;                    // the first line of a request
constexpr auto kConnectionTime = std::chrono::seconds(10);  // to send that line
constexpr std::size_t kMaxPending = 16;                     // connections read at once
constexpr int kPollMs = 150;

util::Error sys_error() { return util::Error(std::strerror(errno)); }

// A connection whose first line is still being read.
struct Pending {
  util::UniqueFd fd;
  std::chrono::steady_clock::time_point since;
  std::string line;
  bool done = false;    // no more to read: answered (or dropped) in this round
  bool usable = false;  // done with a whole first line (or what came before the end of the stream)
};

void answer(const util::UniqueFd& fd, bool success) {
  std::string page = reply_page(success);
  // The socket is non-blocking; the page is a few hundred bytes and fits the send buffer.
  (void)!::send(fd.get(), page.data(), page.size(), MSG_NOSIGNAL);
}

// Reads what the connection has sent; it is done at its first line feed, at the end of its
// stream, past the line bound or on an error.
void read_some(Pending& p) {
  char buf[4096];
  ssize_t got = ::recv(p.fd.get(), buf, sizeof buf, 0);
  if (got > 0) {
    p.line.append(buf, static_cast<std::size_t>(got));
    if (auto lf = p.line.find('\n'); lf != std::string::npos && lf < kLineLimit) {
      p.line.resize(lf + 1);
      p.done = p.usable = true;
    } else if (p.line.size() >= kLineLimit) {
      p.done = true;
    }
  } else if (got == 0) {
    p.done = true;
    p.usable = !p.line.empty();
  } else if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
    p.done = true;
  }
}

// The request target: the second word, "/" when there is none.
std::string target_of(std::string_view line) {
  const auto words = util::split_white_space(line);
  return words.size() < 2 ? "/" : std::string(words[1]);
}

}  // namespace

Query parse_query(std::string_view target) {
  Query q;
  auto mark = target.find('?');
  if (mark == std::string_view::npos) return q;
  std::string_view rest = target.substr(mark + 1);
  while (true) {
    auto amp = rest.find('&');
    std::string_view piece = rest.substr(0, amp);
    if (auto eq = piece.find('='); eq != std::string_view::npos)
      q[std::string(piece.substr(0, eq))] = pct_decode(piece.substr(eq + 1));
    if (amp == std::string_view::npos) break;
    rest = rest.substr(amp + 1);
  }
  return q;
}

std::string reply_page(bool success) {
  std::string body =
      std::string("<!doctype html><meta charset=utf-8><title>Molvara Mail</title><body style=\"") +
      "font:16px system-ui;margin:48px\">" +
      (success ? "<h2>Ligação concluída</h2><p>Pode fechar esta janela e voltar ao Molvara Mail.</p>"
               : "<h2>A entrada não foi concluída</h2><p>Volte ao Molvara Mail e tente de novo.</p>") +
      "</body>";
  return "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: " +
         std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
}

util::Result<Loopback> Loopback::open(std::uint16_t port) {
  // A port the system picks may be free on 127.0.0.1 and already taken on ::1: another is tried.
  const int tries = port == 0 ? 8 : 1;
  for (int attempt = 0;; ++attempt) {
    util::UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd) return util::fail(sys_error());
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd.get(), 16) != 0)
      return util::fail(sys_error());
    socklen_t len = sizeof addr;
    if (::getsockname(fd.get(), reinterpret_cast<sockaddr*>(&addr), &len) != 0)
      return util::fail(sys_error());
    const std::uint16_t bound = ntohs(addr.sin_port);
    // The redirect names "localhost", which a browser may reach over ::1 first: whoever listened
    // there on this port would be given the code. The port is held there too, wherever ::1 exists.
    util::UniqueFd fd6(::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd6) {
      if (errno == EAFNOSUPPORT) return Loopback(std::move(fd), {}, bound);
      return util::fail(sys_error());
    }
    int one = 1;
    sockaddr_in6 addr6{};
    addr6.sin6_family = AF_INET6;
    addr6.sin6_port = htons(bound);
    addr6.sin6_addr = in6addr_loopback;
    if (::setsockopt(fd6.get(), IPPROTO_IPV6, IPV6_V6ONLY, &one, sizeof one) == 0 &&
        ::bind(fd6.get(), reinterpret_cast<sockaddr*>(&addr6), sizeof addr6) == 0 &&
        ::listen(fd6.get(), 16) == 0)
      return Loopback(std::move(fd), std::move(fd6), bound);
    if (errno == EADDRNOTAVAIL) return Loopback(std::move(fd), {}, bound);  // no ::1 to take
    if (errno != EADDRINUSE || attempt + 1 >= tries) return util::fail(sys_error());
  }
}

util::Result<Query> Loopback::wait(std::chrono::steady_clock::time_point deadline, const std::string& state,
                                   const std::string& timeout_text) {
  std::vector<int> listeners = {fd_.get()};
  if (fd6_) listeners.push_back(fd6_.get());
  for (int l : listeners) {
    int flags = ::fcntl(l, F_GETFL);
    if (flags < 0 || ::fcntl(l, F_SETFL, flags | O_NONBLOCK) != 0) return util::fail(sys_error());
  }
  // Every way out closes the connections still open with this vector.
  std::vector<Pending> pending;
  while (true) {
    auto now = std::chrono::steady_clock::now();
    if (now > deadline) return util::fail(timeout_text);
    std::vector<pollfd> fds;
    for (int l : listeners) fds.push_back({l, POLLIN, 0});
    for (auto& p : pending) fds.push_back({p.fd.get(), POLLIN, 0});
    int n = ::poll(fds.data(), fds.size(), kPollMs);
    if (n < 0 && errno != EINTR) return util::fail(sys_error());
    for (std::size_t i = 0; i < pending.size(); ++i) {
      Pending& p = pending[i];
      if (n > 0 && (fds[i + listeners.size()].revents & (POLLIN | POLLHUP | POLLERR))) read_some(p);
      if (!p.done && now - p.since > kConnectionTime) p.done = true;
    }
    // Answer each finished request; only one that carries our state may end the wait.
    std::optional<Query> result;
    for (Pending& p : pending) {
      if (!p.done || result) continue;
      if (!p.usable || !util::valid_utf8(p.line)) {
        answer(p.fd, false);
        continue;
      }
      Query q = parse_query(target_of(p.line));
      // Anyone on this computer can reach the port: a code or an error under another state (or
      // none) is forged, or left over from an earlier sign-in, and changes nothing.
      const bool ours = q.contains("state") && q.at("state") == state;
      const bool ends = ours && (q.contains("code") || q.contains("error"));
      answer(p.fd, ends && q.contains("code"));
      if (ends) result = std::move(q);
    }
    if (result) return *result;
    std::erase_if(pending, [](const Pending& p) { return p.done; });
    // Take the waiting connections.
    for (int l : listeners)
      while (pending.size() < kMaxPending) {
        util::UniqueFd c(::accept4(l, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC));
        if (!c) {
          if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR || errno == ECONNABORTED) break;
          return util::fail(sys_error());
        }
        pending.push_back({std::move(c), std::chrono::steady_clock::now(), {}});
      }
  }
}

}  // namespace oauth
