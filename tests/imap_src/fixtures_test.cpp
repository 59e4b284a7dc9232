// The test bed itself: Dovecot starts and speaks TLS with a certificate from the throw-away CA.
#include <gtest/gtest.h>

#include "fixtures/dovecot.hpp"
#include "imap_src/tls_stream.hpp"

TEST(DovecotFixture, GreetsOverTlsAndLoadsMaildirFiles) {
  fixtures::Dovecot dovecot;
  auto stream = imap_src::TlsStream::connect("localhost", dovecot.port());
  ASSERT_TRUE(stream) << stream.error().text();
  auto greeting = stream->read_line();
  ASSERT_TRUE(greeting) << greeting.error().text;
  EXPECT_EQ(greeting->rfind("* OK", 0), 0u) << *greeting;
  dovecot.deliver("alice", "INBOX", "Subject: hi\r\n\r\nbody\r\n", {"\\Seen"}, 1700000000);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dovecot.maildir("alice", "INBOX") / "cur"),
                          std::filesystem::directory_iterator{}),
            1);
}
