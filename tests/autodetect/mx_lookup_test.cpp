// MX lookups against a DNS stub: ordering, trailing dots, case, and every failure giving no hosts.
#include "autodetect/mx_lookup.hpp"

#include <gtest/gtest.h>

#include "loopback_net.hpp"

namespace {

using autodetect::lookup_mx;
using fixtures::DnsAnswer;

struct MxLookup : ::testing::Test {
  autodetect_test::LoopbackNet net;
};

TEST_F(MxLookup, SortsByPreferenceThenHostAndStripsTrailingDots) {
  // Preference 5 comes first and 20 last. The three hosts at 10 are ordered by byte value, where
  // capitals precede small letters: B, a, b. The trailing dot goes, but the case stays as the
  // server sent it.
  net.dns.answer("empresa.test", DnsAnswer::records({{10, "b.empresa.test"},
                                                     {10, "a.empresa.test"},
                                                     {5, "c.empresa.test"},
                                                     {20, "MX.Empresa.TEST."},
                                                     {10, "B.empresa.test"}}));
  EXPECT_EQ(lookup_mx("empresa.test"),
            (std::vector<std::string>{"c.empresa.test", "B.empresa.test", "a.empresa.test", "b.empresa.test",
                                      "MX.Empresa.TEST"}));
  auto questions = net.dns.questions();
  ASSERT_FALSE(questions.empty());
  EXPECT_EQ(questions[0].name, "empresa.test");  // asked as given: no search domain added
  // 15 is the DNS record type number of MX.
  EXPECT_EQ(questions[0].type, 15);
}

TEST_F(MxLookup, EveryFailureGivesNoHosts) {
  // An empty list is the one signal for all of these, so a caller cannot tell a missing domain
  // from a broken server. Silence ends through the one-second, one-retry limits that LoopbackNet
  // sets.
  struct Case {
    std::string name;
    DnsAnswer answer;
  } cases[] = {
      {"no records", DnsAnswer::none()},
      {"no such domain", DnsAnswer::nxdomain()},
      {"server failure", DnsAnswer::servfail()},
      {"silence", DnsAnswer::silence()},
  };
  for (const auto& c : cases) {
    net.dns.answer("empresa.test", c.answer);
    EXPECT_TRUE(lookup_mx("empresa.test").empty()) << c.name;
  }
}

TEST_F(MxLookup, NoServerListeningGivesNoHosts) {
  // The temporary stub is destroyed at the end of this statement, which frees its port.
  net.settings.dns_server->port = fixtures::DnsStub().port();  // a port that no longer answers
  net.apply();
  EXPECT_TRUE(lookup_mx("empresa.test").empty());
}

}  // namespace
