#include "oauth/loopback.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <glib.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "oauth/helpers.hpp"

namespace oauth {
namespace {

constexpr std::size_t kLineLimit = 8192;                    // the first line of a request
constexpr auto kConnectionTime = std::chrono::seconds(10);  // to send that line
constexpr std::size_t kMaxPending = 16;                     // connections read at once
constexpr int kPollMs = 150;

util::Error sys_error() { return util::Error(std::strerror(errno)); }

struct Pending {
  int fd;
  std::chrono::steady_clock::time_point since;
  std::string line;
};

void answer_and_close(int fd, bool success) {
  std::string page = reply_page(success);
  // The socket is non-blocking; the page is a few hundred bytes and fits the send buffer.
  (void)!::send(fd, page.data(), page.size(), MSG_NOSIGNAL);
  ::close(fd);
}

// The request target: the second white-space separated word, "/" when there is none.
std::string target_of(std::string_view line) {
  std::vector<std::string_view> words;
  std::size_t i = 0;
  while (i < line.size() && words.size() < 2) {
    while (i < line.size() && std::isspace(static_cast<unsigned char>(line[i]))) ++i;
    std::size_t start = i;
    while (i < line.size() && !std::isspace(static_cast<unsigned char>(line[i]))) ++i;
    if (i > start) words.push_back(line.substr(start, i - start));
  }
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
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return util::fail(sys_error());
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 16) != 0) {
    auto e = sys_error();
    ::close(fd);
    return util::fail(e);
  }
  socklen_t len = sizeof addr;
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    auto e = sys_error();
    ::close(fd);
    return util::fail(e);
  }
  return Loopback(fd, ntohs(addr.sin_port));
}

Loopback::~Loopback() {
  if (fd_ >= 0) ::close(fd_);
}

util::Result<Query> Loopback::wait(std::chrono::steady_clock::time_point deadline, const std::string& state,
                                   const std::string& timeout_text) {
  int flags = ::fcntl(fd_, F_GETFL);
  if (flags < 0 || ::fcntl(fd_, F_SETFL, flags | O_NONBLOCK) != 0) return util::fail(sys_error());
  std::vector<Pending> pending;
  auto drop_all = [&] {
    for (auto& p : pending) ::close(p.fd);
    pending.clear();
  };
  while (true) {
    auto now = std::chrono::steady_clock::now();
    if (now > deadline) {
      drop_all();
      return util::fail(timeout_text);
    }
    std::vector<pollfd> fds;
    fds.push_back({fd_, POLLIN, 0});
    for (auto& p : pending) fds.push_back({p.fd, POLLIN, 0});
    int n = ::poll(fds.data(), fds.size(), kPollMs);
    if (n < 0 && errno != EINTR) {
      auto e = sys_error();
      drop_all();
      return util::fail(e);
    }
    // Read what the open connections sent; a connection is done at its first line feed.
    std::vector<Pending> still;
    std::optional<Query> result;
    for (std::size_t i = 0; i < pending.size(); ++i) {
      Pending& p = pending[i];
      bool finished = false, usable = false;
      if (n > 0 && (fds[i + 1].revents & (POLLIN | POLLHUP | POLLERR))) {
        char buf[4096];
        ssize_t got = ::recv(p.fd, buf, sizeof buf, 0);
        if (got > 0) {
          p.line.append(buf, static_cast<std::size_t>(got));
          if (auto lf = p.line.find('\n'); lf != std::string::npos && lf < kLineLimit) {
            p.line.resize(lf + 1);
            finished = usable = true;
          } else if (p.line.size() >= kLineLimit) {
            finished = true;
          }
        } else if (got == 0) {
          finished = true;
          usable = !p.line.empty();
        } else if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
          finished = true;
        }
      }
      if (!finished && now - p.since > kConnectionTime) finished = true;
      if (!finished || result) {
        if (!finished)
          still.push_back(p);
        else
          ::close(p.fd);
        continue;
      }
      if (!usable || !g_utf8_validate(p.line.data(), static_cast<gssize>(p.line.size()), nullptr)) {
        answer_and_close(p.fd, false);
        continue;
      }
      Query q = parse_query(target_of(p.line));
      bool has_code = q.contains("code");
      answer_and_close(p.fd, has_code);
      bool state_ok = q.contains("state") && q["state"] == state;
      // An error is acted on only when it carries our state: anyone on this computer can
      // reach the port, and a forged error must not end the sign-in.
      if (has_code || (q.contains("error") && state_ok)) result = std::move(q);
    }
    pending = std::move(still);
    if (result) {
      drop_all();
      return *result;
    }
    // Take the waiting connections.
    while (pending.size() < kMaxPending) {
      int c = ::accept4(fd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
      if (c < 0) {
        if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR || errno == ECONNABORTED) break;
        auto e = sys_error();
        drop_all();
        return util::fail(e);
      }
      pending.push_back({c, std::chrono::steady_clock::now(), {}});
    }
  }
}

}  // namespace oauth
