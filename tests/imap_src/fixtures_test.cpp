// The test bed itself: Dovecot starts and speaks TLS with a certificate from the throw-away CA;
// and how the TLS stream reaches a host with several addresses.
#include <gtest/gtest.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "fixtures/dovecot.hpp"
#include "fixtures/fake_imap.hpp"
#include "imap_src/imap_conn.hpp"
#include "imap_src/tls_stream.hpp"

TEST(DovecotFixture, GreetsOverTlsAndLoadsMaildirFiles) {
  fixtures::Dovecot dovecot;
  auto stream = imap_src::TlsStream::connect("localhost", dovecot.port());
  ASSERT_TRUE(stream) << stream.error().text();
  auto greeting = stream->read_line();
  ASSERT_TRUE(greeting) << greeting.error().text;
  EXPECT_EQ(greeting->rfind("* OK", 0), 0u) << *greeting;

  dovecot.deliver("alice", "INBOX", "Subject: hi\r\n\r\nbody\r\n", {"\\Seen"}, 1700000000);
  auto conn =
      imap_src::connect_with("127.0.0.1", dovecot.port(), "alice", imap_src::ImapAuth::Password{"alice-pw"});
  ASSERT_TRUE(conn) << conn.error().text();
  EXPECT_TRUE(conn->uidplus);
  auto uv = conn->examine("INBOX");
  ASSERT_TRUE(uv) << uv.error().text();
  auto raw = conn->fetch_raw(1);
  ASSERT_TRUE(raw) << raw.error().text();
  EXPECT_EQ(raw->raw, "Subject: hi\r\n\r\nbody\r\n");
  ASSERT_TRUE(raw->internal_date);
  EXPECT_EQ(raw->internal_date->unix_seconds, 1700000000);
}

// A name that resolves first to an address where nothing listens, then to one that answers.
TEST(TlsStreamConnect, TriesEachResolvedAddressInTurn) {
  int server = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in bound{};
  bound.sin_family = AF_INET;
  bound.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(server, reinterpret_cast<sockaddr*>(&bound), sizeof bound), 0);
  ASSERT_EQ(listen(server, 1), 0);
  socklen_t len = sizeof bound;
  getsockname(server, reinterpret_cast<sockaddr*>(&bound), &len);

  sockaddr_in dead = bound;
  dead.sin_addr.s_addr = htonl(0x7f000002);  // 127.0.0.2: loopback, nobody listening
  addrinfo second{};
  second.ai_family = AF_INET;
  second.ai_socktype = SOCK_STREAM;
  second.ai_addr = reinterpret_cast<sockaddr*>(&bound);
  second.ai_addrlen = sizeof bound;
  addrinfo first = second;
  first.ai_addr = reinterpret_cast<sockaddr*>(&dead);
  first.ai_next = &second;

  auto fd = imap_src::connect_any(&first, std::chrono::seconds(2));
  ASSERT_TRUE(fd) << std::strerror(fd.error());
  EXPECT_TRUE(*fd);
  first.ai_next = nullptr;
  auto only_dead = imap_src::connect_any(&first, std::chrono::seconds(2));
  ASSERT_FALSE(only_dead);
  EXPECT_EQ(only_dead.error(), ECONNREFUSED);
  close(server);
}

// A line longer than the bound is refused, however much of it arrived in one read.
TEST(TlsStreamReadLine, NeverReturnsMoreThanItsBound) {
  fixtures::TestCa ca;
  for (std::size_t bound : {100u, 300u}) {
    fixtures::FakeImap fake(ca);
    fake.greeting = "* OK " + std::string(200, 'x');
    auto stream = imap_src::TlsStream::connect("localhost", fake.port());
    ASSERT_TRUE(stream) << stream.error().text();
    auto line = stream->read_line(bound);
    if (bound < fake.greeting.size()) {
      ASSERT_FALSE(line);
      EXPECT_EQ(line.error().text, "linha demasiado longa do servidor");
    } else {
      ASSERT_TRUE(line) << line.error().text;
      EXPECT_EQ(*line, fake.greeting);
    }
  }
}
