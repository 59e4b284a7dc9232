#pragma once
// A TLS client stream over TCP: connect with a time-out, the system trust store, host-name
// verification, TLS 1.2 or newer; blocking reads and writes with time-outs (the socket itself is
// non-blocking after the handshake, so that a time-out bounds a whole TLS record, not each of the
// system reads it takes).
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "util/error.hpp"
#include "util/unique_fd.hpp"

struct addrinfo;
typedef struct ssl_st SSL;
typedef struct ssl_ctx_st SSL_CTX;

namespace imap_src {

struct TlsTimeouts {
  std::chrono::milliseconds connect{15000};
  std::chrono::milliseconds read{45000};   // each read
  std::chrono::milliseconds write{45000};  // each write
  // A whole command, from its first byte sent to its completion read. Each read's time-out alone
  // lets a server that trickles a byte now and then hold a job for ever; this bounds it. Fifteen
  // minutes carry a 100 MB message over a 1 Mbit/s line.
  std::chrono::milliseconds command{15 * 60 * 1000};
};

// How a read or write failed: the peer closed the stream, or anything else (time-out, reset,
// TLS error). The text says which.
struct IoError {
  bool closed = false;
  std::string text;
};

class TlsStream {
 public:
  // Resolves host (the first address only), connects, sets the time-outs and runs the TLS
  // handshake with `host` as the server name. Error texts:
  //   "não foi possível resolver {host}" (cause: the resolver's error), "{host} sem endereço",
  //   "sem ligação a {host}:{port}" (cause: the system error), "falha TLS com {host}: {reason}".
  static util::Result<TlsStream> connect(const std::string& host, std::uint16_t port,
                                         TlsTimeouts timeouts = {});

  TlsStream(TlsStream&& other) noexcept = default;
  TlsStream& operator=(TlsStream&& other) noexcept = default;
  TlsStream(const TlsStream&) = delete;
  TlsStream& operator=(const TlsStream&) = delete;
  ~TlsStream();

  // Reads at least one byte (up to `size`); 0 bytes never: a closed stream is an IoError.
  // Bytes buffered by read_line come first.
  std::expected<std::size_t, IoError> read_some(char* data, std::size_t size);
  // Writes all bytes.
  std::expected<void, IoError> write_all(std::string_view data);
  // Reads one line up to and including LF (at most `max` bytes, else an error); the line is
  // returned without CR LF. Bytes after the line stay buffered for the next read.
  std::expected<std::string, IoError> read_line(std::size_t max = 65536);

  // Bytes already received but not yet returned.
  std::size_t buffered() const { return pending_.size() - pending_at_; }

  // From now on every read and write fails once `timeouts().command` has passed, as a time-out;
  // end_command lifts that bound again.
  void begin_command();
  void end_command() { deadline_.reset(); }
  const TlsTimeouts& timeouts() const { return timeouts_; }

  // Closes the connection without a TLS close-notify wait.
  void close();
  bool is_open() const { return ssl_ != nullptr; }

 private:
  TlsStream() = default;
  // Waits until the socket is ready for `events` within the time-out of one read or write and
  // the command's deadline.
  std::expected<void, IoError> wait(short events, std::chrono::milliseconds limit, const char* doing);
  struct SslFree {
    void operator()(SSL* s) const;
    void operator()(SSL_CTX* c) const;
  };
  // Declared in this order so that the session goes first, then its context, then the socket.
  util::UniqueFd fd_;
  std::unique_ptr<SSL_CTX, SslFree> ctx_;
  std::unique_ptr<SSL, SslFree> ssl_;
  std::string pending_;
  std::size_t pending_at_ = 0;
  TlsTimeouts timeouts_;
  std::optional<std::chrono::steady_clock::time_point> deadline_;
};

// Connects to the first of the resolved addresses that answers; the socket, or the errno of the
// last failure.
std::expected<util::UniqueFd, int> connect_any(const addrinfo* list, std::chrono::milliseconds timeout);

}  // namespace imap_src
