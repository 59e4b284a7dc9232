/*
 * Sends token requests through the whole HTTPS path to a local server and checks the parsed fields
 * or the error the user would see. Each test builds a TokenService, which redirects the provider
 * origins through the shared overrides and puts them back when destroyed, so requests can name the
 * providers' usual addresses. The service must therefore outlive the request, and two of them must
 * not overlap in different threads.
 */
#include "oauth/token_request.hpp"

#include <gtest/gtest.h>

#include "oauth_test_support.hpp"

namespace {

using oauth::Provider;
using oauth_test::json;

// Trusts a test authority before each test, so that servers whose certificate comes from `ca` are
// accepted.
class TokenRequest : public ::testing::Test {
 protected:
  void SetUp() override { ca.trust(); }
  fixtures::TestCa ca;
};

TEST_F(TokenRequest, AnswersAndTheirTexts) {
  struct Case {
    const char* name;
    fixtures::HttpResponse reply;
    const char* error;  // nullptr: success
  } cases[] = {
      {"400 with an error code",
       json(R"({"error":"invalid_grant","error_description":"Token gone\r\nTrace: 1"})", 400),
       "invalid_grant: Token gone"},
      {"error without description", json(R"({"error":"invalid_client"})", 401), "invalid_client: "},
      {"200 with an empty object", json("{}"), nullptr},
      {"an HTML page", fixtures::HttpResponse::text("<html>oops</html>", 502, "text/html"),
       "resposta inesperada da Google"},
      {"a token that is not text", json(R"({"access_token":12})"), "resposta inesperada da Google"},
      {"connection dropped", fixtures::HttpResponse::drop(), "sem ligação à Google"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The handler captures the case by reference, which holds because the service dies at the end
    // of each iteration.
    oauth_test::TokenService svc(ca, [&](const fixtures::HttpRequest&) { return c.reply; });
    auto r = oauth::token_request(Provider::Google, "https://oauth2.googleapis.com/token", {{"a", "b"}});
    if (!c.error) {
      ASSERT_TRUE(r) << r.error().text();
      // An empty object with status 200 counts as success, so callers have to check for the access
      // token themselves.
      EXPECT_FALSE(r->access_token);
      continue;
    }
    ASSERT_FALSE(r);
    // The description ends at its first line break: "Token gone\r\nTrace: 1" gives "Token gone".
    // The colon in these expected texts is also what marks a provider's refusal in the check
    // below.
    EXPECT_EQ(r.error().message(), c.error) << r.error().text();
    // A provider's refusal has no cause; transport and reading failures keep theirs.
    EXPECT_EQ(r.error().causes().empty(), std::string(c.error).find(':') != std::string::npos);
  }
}

TEST_F(TokenRequest, SendsTheFormIntactAndInOrder) {
  oauth_test::TokenService svc(ca, [](const fixtures::HttpRequest&) {
    return json(R"({"access_token":"at","refresh_token":"rt","id_token":"x.y.z","token_type":"Bearer"})");
  });
  // An unescaped "&" or "=" would split the first value into extra pairs, and a bare "+" would be
  // read as a space. The empty last value must still be sent.
  oauth::Form form = {{"client_id", "a b&c=d"}, {"code", "é+/"}, {"z", ""}};
  auto r = oauth::token_request(Provider::Microsoft,
                                "https://login.microsoftonline.com/common/oauth2/v2.0/token", form);
  ASSERT_TRUE(r) << r.error().text();
  EXPECT_EQ(r->access_token, "at");
  EXPECT_EQ(r->refresh_token, "rt");
  auto reqs = svc.server().requests();
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0].method, "POST");
  EXPECT_EQ(reqs[0].path, "/common/oauth2/v2.0/token");
  EXPECT_EQ(reqs[0].header("Content-Type"), "application/x-www-form-urlencoded");
  EXPECT_EQ(oauth_test::form_pairs(reqs[0].body), form);
}

TEST_F(TokenRequest, OverallTimeOut) {
  oauth_test::TokenService svc(ca,
                               [](const fixtures::HttpRequest&) { return fixtures::HttpResponse::stall(); });
  // Start from the current overrides, not from fresh ones: those would lose the redirect and the
  // request would go to Zoho itself. The service saved its copy earlier, so its destructor also
  // undoes this timeout.
  auto o = oauth::overrides();
  o.token_timeout = std::chrono::milliseconds(300);
  oauth::set_overrides(o);
  auto r = oauth::token_request(Provider::Zoho, "https://accounts.zoho.com/oauth/v2/token", {});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "sem ligação à Zoho");
  EXPECT_FALSE(r.error().causes().empty());
}

TEST_F(TokenRequest, UntrustedCertificateIsNoConnection) {
  fixtures::TestCa other("Someone Else");
  oauth_test::TokenService svc(other, [](const fixtures::HttpRequest&) { return json("{}"); });
  auto r = oauth::token_request(Provider::Google, "https://oauth2.googleapis.com/token", {});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "sem ligação à Google");
  // The handshake fails before any HTTP is sent, so the form never reached the server.
  EXPECT_EQ(svc.server().request_count(), 0u);
}

// An answer cut short inside a token, or with a raw control byte in one, is unreadable; the
// reason given must not quote the token.
TEST_F(TokenRequest, UnreadableAnswerQuotesNoToken) {
  // The first body ends inside the string. The second holds an actual tab character, which JSON
  // does not allow unescaped.
  for (const char* body :
       {R"({"access_token":"ya29.SECRET-PIECE)", "{\"refresh_token\":\"1//SECRET-PIECE\t\"}"}) {
    SCOPED_TRACE(body);
    oauth_test::TokenService svc(ca, [&](const fixtures::HttpRequest&) { return json(body); });
    auto r = oauth::token_request(Provider::Google, "https://oauth2.googleapis.com/token", {});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), "resposta inesperada da Google");
    EXPECT_FALSE(r.error().causes().empty());
    EXPECT_EQ(r.error().text().find("SECRET"), std::string::npos) << r.error().text();
  }
}

}  // namespace
