// Fetching one autoconfig document: the request it sends and every way it yields nothing.
#include <gtest/gtest.h>

#include "autodetect/autoconfig.hpp"
#include "loopback_net.hpp"

namespace {

using autodetect::http_get;
using fixtures::HttpRequest;
using fixtures::HttpResponse;
using namespace std::chrono_literals;

// 256 * 1024 bytes. The limit is inclusive: a body of this size is returned, one byte more yields
// nothing.
constexpr std::size_t kLimit = 262144;
const std::string kHost = "autoconfig.empresa.test";
const std::string kUrl = "https://" + kHost + "/mail/config-v1.1.xml";

struct HttpGet : ::testing::Test {
  autodetect_test::LoopbackNet net;
};

TEST_F(HttpGet, SendsAPlainGetWithItsUserAgent) {
  auto& server = net.https({kHost}, [](const HttpRequest&) { return HttpResponse::text("<clientConfig/>"); });
  EXPECT_EQ(http_get(kUrl), "<clientConfig/>");
  auto reqs = server.requests();
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0].method, "GET");
  EXPECT_EQ(reqs[0].path, "/mail/config-v1.1.xml");
  EXPECT_EQ(reqs[0].header("User-Agent"), "MolvaraMail-autoconfig");
  EXPECT_EQ(reqs[0].body, "");
}

TEST_F(HttpGet, YieldsNothingForABadReply) {
  // Each reply fails for its own reason. The 500 carries a good document, so the status alone must
  // rule it out. A chunked reply declares no length up front, so there the limit has to be applied
  // to the bytes as they arrive.
  struct Case {
    std::string name;
    HttpResponse reply;
  } cases[] = {
      {"404", HttpResponse::text("missing", 404)},
      {"500", HttpResponse::text("<clientConfig/>", 500)},
      {"one byte over the limit", HttpResponse::oversized(kLimit + 1)},
      {"over the limit, chunked", HttpResponse::oversized(kLimit + 1, true)},
      {"not UTF-8", HttpResponse::text("<hostname>\xff\xfe</hostname>")},
      {"connection dropped", HttpResponse::drop()},
  };
  for (auto& c : cases) {
    // Serving the same host again reroutes it, so each pass talks to its own server.
    net.https({kHost}, [r = c.reply](const HttpRequest&) { return r; });
    EXPECT_EQ(http_get(kUrl), std::nullopt) << c.name;
  }
}

TEST_F(HttpGet, YieldsNothingOnceItsTimeOutHasPassed) {
  // A short time-out: the servers hold their answers far longer, until the test ends.
  net.settings.http_timeout = 300ms;
  // Changing the settings field has no effect on the detection until apply hands it over.
  net.apply();
  const std::pair<const char*, HttpResponse> cases[] = {
      {"stalled", HttpResponse::stall()},
      {"answer after the time-out", HttpResponse::text("late").after(60s)},
  };
  for (const auto& [name, reply] : cases) {
    net.https({kHost}, [r = reply](const HttpRequest&) { return r; });
    EXPECT_EQ(http_get(kUrl), std::nullopt) << name;
  }
}

TEST_F(HttpGet, AcceptsABodyOfExactlyTheLimit) {
  for (bool chunked : {false, true}) {
    // Run with and without chunking, because a declared length and a counted one could each be off
    // by one at the edge.
    net.https({kHost}, [chunked](const HttpRequest&) { return HttpResponse::oversized(kLimit, chunked); });
    auto body = http_get(kUrl);
    ASSERT_TRUE(body) << chunked;
    EXPECT_EQ(body->size(), kLimit);
  }
}

TEST_F(HttpGet, FollowsHttpsRedirectsOnly) {
  // A live server with its own request counter. The count of zero further down shows that the
  // redirect was not followed at all, which an empty result alone would not prove.
  auto plain = fixtures::HttpServer::http([](const HttpRequest&) { return HttpResponse::text("<leaked/>"); });
  net.route("clear.empresa.test", plain->port());
  net.https({kHost, "other.empresa.test"}, [&](const HttpRequest& r) {
    if (r.path == "/mail/config-v1.1.xml")
      return HttpResponse::redirect("https://other.empresa.test/moved", 301);
    if (r.path == "/moved") return HttpResponse::text("<moved/>");
    // The plain-http target is tried under a routed name here and by the server's own address
    // below, so neither form can fail merely for lack of a route.
    if (r.path == "/to-http") return HttpResponse::redirect("http://clear.empresa.test/x");
    if (r.path == "/to-http-ip") return HttpResponse::redirect(plain->url("/x"), 307);
    // /loop/N redirects to /loop/N+1.
    int n = std::stoi(r.path.substr(6));
    // Cutting six characters strips "/loop/", leaving N. Starting at 1, the redirects lead to 11
    // in ten steps and the end is reached; starting at 0 takes eleven, one more than http_get
    // follows. The target has no scheme or host, so relative redirects are covered too.
    return n == 11 ? HttpResponse::text("<end/>") : HttpResponse::redirect("/loop/" + std::to_string(n + 1));
  });
  EXPECT_EQ(http_get(kUrl), "<moved/>");
  EXPECT_EQ(http_get("https://" + kHost + "/to-http"), std::nullopt);
  EXPECT_EQ(http_get("https://" + kHost + "/to-http-ip"), std::nullopt);
  EXPECT_EQ(plain->request_count(), 0u);
  EXPECT_EQ(http_get("https://" + kHost + "/loop/1"), "<end/>");      // ten redirects
  EXPECT_EQ(http_get("https://" + kHost + "/loop/0"), std::nullopt);  // eleven
}

TEST_F(HttpGet, RefusesPlainHttpAndUntrustedCertificates) {
  auto plain = fixtures::HttpServer::http([](const HttpRequest&) { return HttpResponse::text("<x/>"); });
  // The host is routed to a server that would answer, so it is the http scheme that gets the
  // request refused, not an unreachable address.
  net.route(kHost, plain->port());
  EXPECT_EQ(http_get("http://" + kHost + "/"), std::nullopt);
  EXPECT_EQ(plain->request_count(), 0u);

  fixtures::TestCa stranger("Stranger CA");
  // The certificate names the right host, which leaves its unknown issuer as the reason to refuse.
  // The handshake fails before a request is sent, hence the zero count.
  auto other = fixtures::HttpServer::https(stranger, {kHost},
                                           [](const HttpRequest&) { return HttpResponse::text("x"); });
  net.route(kHost, other->port());
  EXPECT_EQ(http_get(kUrl), std::nullopt);
  EXPECT_EQ(other->request_count(), 0u);
}

TEST_F(HttpGet, ReachesNoHostThatATestDidNotRoute) {
  EXPECT_EQ(http_get("https://autoconfig.unrouted.test/mail/config-v1.1.xml"), std::nullopt);
}

}  // namespace
