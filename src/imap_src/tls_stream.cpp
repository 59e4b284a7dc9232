/*
 * Opens a TLS connection over TCP and moves bytes through it, returning failures as values with
 * Portuguese text. Connecting resolves the name, tries the addresses in turn, runs the handshake
 * on a blocking socket under kernel time-outs, then makes the socket non-blocking so that poll
 * bounds later reads and writes. Lines are cut from a buffer refilled by the plain read, which
 * itself hands out buffered bytes before asking OpenSSL for more. Both directions check the
 * command deadline, when one is set, before each OpenSSL call.
 */
#include "imap_src/tls_stream.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>

namespace imap_src {
namespace {

// Takes the earliest queued OpenSSL error and empties the queue, since entries left on this thread
// would distort the next SSL_get_error. With nothing queued it falls back to errno, so callers
// must not let a stale errno reach it.
std::string tls_error_text() {
  unsigned long code = ERR_get_error();
  ERR_clear_error();
  if (code == 0) return errno ? std::strerror(errno) : "ligação terminada durante o acordo TLS";
  const char* reason = ERR_reason_error_string(code);
  return reason ? reason : fmt::format("erro TLS {}", code);
}

// Splits into whole seconds and the rest in microseconds, as tv_usec must stay below one million:
// 45300 ms becomes 45 s and 300000 µs.
timeval to_timeval(std::chrono::milliseconds ms) {
  timeval tv{};
  tv.tv_sec = static_cast<time_t>(ms.count() / 1000);
  tv.tv_usec = static_cast<suseconds_t>((ms.count() % 1000) * 1000);
  return tv;
}

// Connects with a time-out; returns the errno of the failure, 0 on success.
int connect_with_timeout(int fd, const sockaddr* addr, socklen_t len, std::chrono::milliseconds timeout) {
  // In non-blocking mode connect returns at once with EINPROGRESS, which leaves the waiting to
  // poll and its time-out.
  int flags = fcntl(fd, F_GETFL, 0);
  fcntl(fd, F_SETFL, flags | O_NONBLOCK);
  int rc = ::connect(fd, addr, len);
  int err = 0;
  if (rc != 0) {
    if (errno != EINPROGRESS) return errno;
    pollfd p{fd, POLLOUT, 0};
    int n;
    do {
      n = poll(&p, 1, static_cast<int>(timeout.count()));
    } while (n < 0 && errno == EINTR);
    if (n == 0) return ETIMEDOUT;
    if (n < 0) return errno;
    socklen_t elen = sizeof err;
    // Writability only says that the attempt has ended; SO_ERROR tells whether it succeeded.
    getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &elen);
    if (err != 0) return err;
  }
  // Blocking again, because the handshake that follows relies on the socket's send and receive
  // time-outs, which do not act on a non-blocking socket.
  fcntl(fd, F_SETFL, flags);
  return 0;
}

// Decides which certificate check connect sets up. The buffer has the size of an IPv6 address, so
// it also holds an IPv4 one.
bool is_ip_literal(const std::string& host) {
  unsigned char buf[sizeof(in6_addr)];
  return inet_pton(AF_INET, host.c_str(), buf) == 1 || inet_pton(AF_INET6, host.c_str(), buf) == 1;
}

// "15 min", "45 s", "300 ms".
std::string duration_text(std::chrono::milliseconds d) {
  // The largest unit that divides exactly wins, so nothing is rounded: 900000 gives "15 min",
  // 90000 gives "90 s" and 1500 gives "1500 ms".
  if (d.count() % 60000 == 0) return fmt::format("{} min", d.count() / 60000);
  if (d.count() % 1000 == 0) return fmt::format("{} s", d.count() / 1000);
  return fmt::format("{} ms", d.count());
}

// Must follow the failed call directly, with errno set to 0 before that call. errno is saved first
// because the calls below may change it. `doing` carries its own preposition ("ler do"), to fit
// before "servidor".
IoError io_failure(SSL* ssl, int rc, const char* doing) {
  int saved = errno;
  int kind = SSL_get_error(ssl, rc);
  if (kind == SSL_ERROR_ZERO_RETURN) return {true, "o servidor fechou a ligação"};
  // The socket's time-out shows as a read or write that would block.
  if (kind == SSL_ERROR_WANT_READ || kind == SSL_ERROR_WANT_WRITE) {
    ERR_clear_error();
    return {false, fmt::format("tempo esgotado a {} servidor", doing)};
  }
  if (kind == SSL_ERROR_SYSCALL) {
    ERR_clear_error();
    if (saved == EAGAIN || saved == EWOULDBLOCK)
      return {false, fmt::format("tempo esgotado a {} servidor", doing)};
    // No queued error and no errno: the stream simply ended, which counts as closed by the peer.
    if (saved == 0) return {true, "o servidor fechou a ligação"};
    return {saved == ECONNRESET || saved == EPIPE,
            fmt::format("erro a {} servidor: {}", doing, std::strerror(saved))};
  }
  return {false, fmt::format("erro TLS a {} servidor: {}", doing, tls_error_text())};
}

}  // namespace

// Tries each address in turn: a name often resolves to an address family the machine cannot
// reach (IPv6 without a route) before one it can.
std::expected<util::UniqueFd, int> connect_any(const addrinfo* list, std::chrono::milliseconds timeout) {
  // The answer for an empty list; otherwise each failed address overwrites it. The time-out
  // applies per address, so three silent ones at 15 s each can take 45 s.
  int last = EHOSTUNREACH;
  for (const addrinfo* a = list; a; a = a->ai_next) {
    util::UniqueFd fd(socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol));
    if (!fd) {
      last = errno;
      continue;
    }
    if (int err = connect_with_timeout(fd.get(), a->ai_addr, a->ai_addrlen, timeout); err != 0) {
      last = err;
      continue;
    }
    return fd;
  }
  return std::unexpected(last);
}

util::Result<TlsStream> TlsStream::connect(const std::string& host, std::uint16_t port,
                                           TlsTimeouts timeouts) {
  // A write to a connection the server has closed must come back as an error, not end the process.
  static std::once_flag ignore_sigpipe;
  std::call_once(ignore_sigpipe, [] { signal(SIGPIPE, SIG_IGN); });

  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  // Without a socket type, getaddrinfo may list the same address once for each type.
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  const std::string service = std::to_string(port);
  if (int rc = getaddrinfo(host.c_str(), service.c_str(), &hints, &found); rc != 0) {
    // EAI_SYSTEM means that the cause is in errno; other codes have their own text.
    return util::fail(util::Error(rc == EAI_SYSTEM ? std::strerror(errno) : gai_strerror(rc))
                          .context(fmt::format("não foi possível resolver {}", host)));
  }
  std::unique_ptr<addrinfo, decltype(&freeaddrinfo)> list(found, &freeaddrinfo);
  if (!found) return util::fail(fmt::format("{} sem endereço", host));

  // Failures from here on return while `s` is still local, so its destructor releases whatever was
  // set up so far.
  TlsStream s;
  auto fd = connect_any(found, timeouts.connect);
  if (!fd) {
    return util::fail(
        util::Error(std::strerror(fd.error())).context(fmt::format("sem ligação a {}:{}", host, port)));
  }
  s.fd_ = std::move(*fd);
  int one = 1;
  // Short commands go out at once instead of waiting for earlier data to be acknowledged.
  setsockopt(s.fd_.get(), IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  timeval rtv = to_timeval(timeouts.read), wtv = to_timeval(timeouts.write);
  if (setsockopt(s.fd_.get(), SOL_SOCKET, SO_RCVTIMEO, &rtv, sizeof rtv) != 0 ||
      setsockopt(s.fd_.get(), SOL_SOCKET, SO_SNDTIMEO, &wtv, sizeof wtv) != 0) {
    return util::fail(std::strerror(errno));
  }

  s.ctx_.reset(SSL_CTX_new(TLS_client_method()));
  if (!s.ctx_) return util::fail(tls_error_text());
  SSL_CTX_set_min_proto_version(s.ctx_.get(), TLS1_2_VERSION);
  // A peer that drops the connection without a close-notify then reads as an ordinary end of
  // stream, not as a protocol error.
  SSL_CTX_set_options(s.ctx_.get(), SSL_OP_IGNORE_UNEXPECTED_EOF);
  // Whole socket buffers per read instead of two reads per TLS record.
  SSL_CTX_set_read_ahead(s.ctx_.get(), 1);
  SSL_CTX_set_default_read_buffer_len(s.ctx_.get(), 64 * 1024);
  SSL_CTX_set_verify(s.ctx_.get(), SSL_VERIFY_PEER, nullptr);
  if (SSL_CTX_set_default_verify_paths(s.ctx_.get()) != 1) return util::fail(tls_error_text());
  s.ssl_.reset(SSL_new(s.ctx_.get()));
  if (!s.ssl_ || SSL_set_fd(s.ssl_.get(), s.fd_.get()) != 1) return util::fail(tls_error_text());
  // An IP address is matched against the certificate's address entries and sends no server name,
  // as that extension carries only DNS names. Either check must be set before the handshake to
  // take part in it.
  bool host_ok = is_ip_literal(host)
                     ? X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(s.ssl_.get()), host.c_str()) == 1
                     : SSL_set1_host(s.ssl_.get(), host.c_str()) == 1 &&
                           SSL_set_tlsext_host_name(s.ssl_.get(), host.c_str()) == 1;
  if (!host_ok) return util::fail(tls_error_text());

  // Keeps an errno left by an earlier call from being taken for the handshake's failure.
  errno = 0;
  if (int rc = SSL_connect(s.ssl_.get()); rc != 1) {
    std::string reason;
    // Asked first, because it names what is wrong with the certificate more precisely than the
    // general handshake error.
    long verify = SSL_get_verify_result(s.ssl_.get());
    if (verify != X509_V_OK) {
      ERR_clear_error();
      reason = fmt::format("certificate verify failed: {}", X509_verify_cert_error_string(verify));
    } else if (SSL_get_error(s.ssl_.get(), rc) == SSL_ERROR_SYSCALL &&
               (errno == EAGAIN || errno == EWOULDBLOCK)) {
      ERR_clear_error();
      reason = "tempo esgotado";
    } else {
      reason = tls_error_text();
    }
    return util::fail(fmt::format("falha TLS com {}: {}", host, reason));
  }
  // From here on the time-outs are waits in poll, bounding whole records (see wait).
  if (int flags = fcntl(s.fd_.get(), F_GETFL, 0);
      flags < 0 || fcntl(s.fd_.get(), F_SETFL, flags | O_NONBLOCK) != 0)
    return util::fail(std::strerror(errno));
  s.timeouts_ = timeouts;
  return s;
}

void TlsStream::SslFree::operator()(SSL* s) const { SSL_free(s); }
void TlsStream::SslFree::operator()(SSL_CTX* c) const { SSL_CTX_free(c); }

TlsStream::~TlsStream() = default;

// Frees in the same order as destruction: session, context, socket. Bytes in pending_ are kept and
// can still be read.
void TlsStream::close() {
  ssl_.reset();
  ctx_.reset();
  fd_.reset();
}

std::expected<std::size_t, IoError> TlsStream::read_some(char* data, std::size_t size) {
  // Serves the buffer alone, even when it holds less than asked: with 10 bytes left and a size of
  // 4, three calls return 4, 4 and 2, and the last resets the buffer.
  if (pending_at_ < pending_.size()) {
    std::size_t n = std::min(size, pending_.size() - pending_at_);
    std::memcpy(data, pending_.data() + pending_at_, n);
    pending_at_ += n;
    if (pending_at_ == pending_.size()) {
      pending_.clear();
      pending_at_ = 0;
    }
    return n;
  }
  if (!ssl_) return std::unexpected(IoError{true, "a ligação está fechada"});
  if (size == 0) return 0;
  for (;;) {
    // Checked even while bytes keep coming: a steady trickle never makes a read wait long.
    if (auto w = wait(0, timeouts_.read, "ler do"); !w) return std::unexpected(w.error());
    errno = 0;
    std::size_t got = 0;
    // Tried before polling the socket: OpenSSL may already hold received bytes, and poll would
    // then wait for data that has already arrived.
    int rc = SSL_read_ex(ssl_.get(), data, size, &got);
    if (rc == 1) return got;
    int kind = SSL_get_error(ssl_.get(), rc);
    if (kind != SSL_ERROR_WANT_READ && kind != SSL_ERROR_WANT_WRITE)
      return std::unexpected(io_failure(ssl_.get(), rc, "ler do"));
    ERR_clear_error();
    // The direction follows what OpenSSL asks for, since a TLS read may first need to write, and
    // the reverse.
    if (auto w = wait(kind == SSL_ERROR_WANT_READ ? POLLIN : POLLOUT, timeouts_.read, "ler do"); !w)
      return std::unexpected(w.error());
  }
}

// Empty data succeeds without touching the connection. After a failure the caller cannot tell how
// much was sent.
std::expected<void, IoError> TlsStream::write_all(std::string_view data) {
  if (!ssl_) return std::unexpected(IoError{true, "a ligação está fechada"});
  while (!data.empty()) {
    if (auto w = wait(0, timeouts_.write, "escrever para o"); !w) return std::unexpected(w.error());
    errno = 0;
    std::size_t put = 0;
    int rc = SSL_write_ex(ssl_.get(), data.data(), data.size(), &put);
    if (rc == 1) {
      data.remove_prefix(put);
      continue;
    }
    int kind = SSL_get_error(ssl_.get(), rc);
    if (kind != SSL_ERROR_WANT_READ && kind != SSL_ERROR_WANT_WRITE)
      return std::unexpected(io_failure(ssl_.get(), rc, "escrever para o"));
    ERR_clear_error();
    // A write that would block is retried with the same bytes, as OpenSSL requires.
    if (auto w = wait(kind == SSL_ERROR_WANT_READ ? POLLIN : POLLOUT, timeouts_.write, "escrever para o"); !w)
      return std::unexpected(w.error());
  }
  return {};
}

// Each call starts the period afresh; the steady clock keeps changes of the system time from
// moving the deadline.
void TlsStream::begin_command() { deadline_ = std::chrono::steady_clock::now() + timeouts_.command; }

std::expected<void, IoError> TlsStream::wait(short events, std::chrono::milliseconds limit,
                                             const char* doing) {
  using namespace std::chrono;
  bool by_deadline = false;
  if (deadline_) {
    // Rounded up, so that 0.4 ms left counts as 1 ms and not as expired. With a 45 s limit and 10
    // s left, the wait is cut to 10 s and by_deadline selects the command's error text.
    auto left = ceil<milliseconds>(*deadline_ - steady_clock::now());
    if (left <= limit) {
      limit = left;
      by_deadline = true;
    }
  }
  auto expired = [&] {
    return IoError{false, fmt::format("o servidor não completou o comando no prazo de {}",
                                      duration_text(timeouts_.command))};
  };
  // Must come before poll, which takes a negative time-out as no limit at all.
  if (by_deadline && limit.count() <= 0) return std::unexpected(expired());
  if (events == 0) return {};  // only the deadline was asked about
  pollfd p{fd_.get(), events, 0};
  int n;
  do {
    n = poll(&p, 1, static_cast<int>(limit.count()));
  } while (n < 0 && errno == EINTR);
  if (n == 0) {
    if (by_deadline) return std::unexpected(expired());
    return std::unexpected(IoError{false, fmt::format("tempo esgotado a {} servidor", doing)});
  }
  if (n < 0)
    return std::unexpected(
        IoError{false, fmt::format("erro a {} servidor: {}", doing, std::strerror(errno))});
  return {};
}

// For "A1 OK\r\nB" it returns "A1 OK" and keeps "B" in pending_. An error discards the part of the
// line gathered so far.
std::expected<std::string, IoError> TlsStream::read_line(std::size_t max) {
  std::string line;
  for (;;) {
    if (pending_at_ < pending_.size()) {
      const char* start = pending_.data() + pending_at_;
      const char* lf = static_cast<const char*>(std::memchr(start, '\n', pending_.size() - pending_at_));
      std::size_t take = lf ? static_cast<std::size_t>(lf - start) + 1 : pending_.size() - pending_at_;
      line.append(start, take);
      pending_at_ += take;
      if (pending_at_ == pending_.size()) {
        pending_.clear();
        pending_at_ = 0;
      }
      // Checked after each read: the line can never hold more than `max` bytes.
      if (line.size() > max) return std::unexpected(IoError{false, "linha demasiado longa do servidor"});
      // Without an LF the whole buffer has been taken, so refilling it below loses nothing.
      if (lf) break;
    }
    char buf[16384];
    // pending_ is empty here, so this reads from the connection and not from the buffer.
    auto n = read_some(buf, sizeof buf);
    if (!n) return std::unexpected(n.error());
    pending_.assign(buf, *n);
    pending_at_ = 0;
  }
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
  return line;
}

}  // namespace imap_src
