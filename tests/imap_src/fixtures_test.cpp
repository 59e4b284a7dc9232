// The test bed itself: Dovecot starts and speaks TLS with a certificate from the throw-away CA.
#include <gtest/gtest.h>

#include "fixtures/dovecot.hpp"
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
