// IMAP probes: which greetings count, and every connection that must give no.
#include "autodetect/probe.hpp"

#include <gtest/gtest.h>

#include "fixtures/dovecot.hpp"
#include "fixtures/refusing_port.hpp"
#include "loopback_net.hpp"

namespace {

using autodetect::probe_imap;
using autodetect_test::GreetingServer;
using namespace std::chrono_literals;

const std::string kHost = "imap.empresa.test";

struct Probe : ::testing::Test {
  autodetect_test::LoopbackNet net;
};

TEST_F(Probe, JudgesTheFirstLine) {
  struct Case {
    std::string greeting;
    bool yes;
  } cases[] = {
      {"* OK [CAPABILITY IMAP4rev1 IDLE] Dovecot ready.\r\n", true},
      {"* PREAUTH already signed in\r\n", true},
      {"* OK caf\xc3\xa9\r\nsecond line \xff\r\n", true},
      {"* OK closed before the line feed", true},
      {"* BYE too many connections\r\n", false},
      {"* ok lower case\r\n", false},
      {"+OK POP3 ready\r\n", false},
      {"* OK bad byte \xff\r\n", false},
      {" * OK\r\n", false},
  };
  for (const auto& c : cases) {
    net.greeter(kHost, c.greeting);
    EXPECT_EQ(probe_imap(kHost), c.yes) << c.greeting;
  }
}

TEST_F(Probe, WaitsForASlowGreetingUpToTheReadTimeout) {
  auto& slow = net.greeter(kHost, "* OK late\r\n", 300ms);
  EXPECT_TRUE(probe_imap(kHost));
  net.greeter(kHost, "");  // handshake, then silence
  auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(probe_imap(kHost));
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
  EXPECT_EQ(slow.connections(), 1u);
}

TEST_F(Probe, GivesNoWithoutAVerifiedTlsPeer) {
  // Plain text on the port.
  GreetingServer plain(nullptr, "* OK plain text\r\n");
  net.route(kHost, plain.port());
  EXPECT_FALSE(probe_imap(kHost));

  // A certificate for another host.
  GreetingServer wrong_name(fixtures::TestCa::server_ctx(net.ca.issue({"other.test"}, {})), "* OK hi\r\n");
  net.route(kHost, wrong_name.port());
  EXPECT_FALSE(probe_imap(kHost));

  // A certificate from an authority nobody trusts.
  fixtures::TestCa stranger("Stranger CA");
  net.ca.trust();
  GreetingServer untrusted(stranger.server_ctx(), "* OK hi\r\n");
  net.route(kHost, untrusted.port());
  EXPECT_FALSE(probe_imap(kHost));
}

TEST_F(Probe, GivesNoWhenNothingListensOrTheHostIsUnknown) {
  fixtures::RefusingPort nothing;
  net.route(kHost, nothing.port());
  EXPECT_FALSE(probe_imap(kHost));
  EXPECT_FALSE(probe_imap("mail.unrouted.test"));
}

TEST_F(Probe, RecognisesDovecot) {
  fixtures::Dovecot::Options options;
  options.ca = &net.ca;
  fixtures::Dovecot dovecot(options);
  // A real server's first login process can take seconds to greet on a loaded machine; a
  // greeting that comes returns at once, so the wait costs nothing when all is well.
  net.settings.probe_connect = 20s;
  net.settings.probe_read = 20s;
  net.route(kHost, dovecot.port());
  EXPECT_TRUE(probe_imap(kHost)) << dovecot.log();
}

}  // namespace
