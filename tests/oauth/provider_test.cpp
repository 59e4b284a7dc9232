/*
 * Pins the text rules that decide which addresses may receive OAuth tokens and how a stored secret
 * is written and read back. The endpoint tests compare whole URLs, and the two table tests put
 * each input through both the validator and the URL builder, so the two cannot come to disagree.
 * The secret tests write a record, parse it again, then give the parser short and malformed texts.
 * The tests share no state and can run in any order.
 */
#include "oauth/provider.hpp"

#include <gtest/gtest.h>

#include "oauth/secret.hpp"

namespace {

using oauth::Provider;

TEST(Provider, WireAndDisplayNames) {
  EXPECT_EQ(oauth::wire_name(Provider::Zoho), "zoho");
  EXPECT_EQ(oauth::display_name(Provider::Microsoft), "Microsoft");
  EXPECT_EQ(oauth::provider_from_wire("google").value(), Provider::Google);
  // The command's alias is never a stored provider, and case matters.
  EXPECT_FALSE(oauth::provider_from_wire("gmail"));
  EXPECT_FALSE(oauth::provider_from_wire("Google"));
  // The prefix is not the display name in lower case: Microsoft's key starts with "ms".
  EXPECT_EQ(oauth::client_secret_key(Provider::Microsoft), "ms_client_secret");
  EXPECT_EQ(oauth::client_secret_key(Provider::Zoho), "zoho_client_secret");
}

TEST(Provider, TokenUrls) {
  EXPECT_EQ(oauth::token_url(Provider::Microsoft, "common", std::nullopt).value(),
            "https://login.microsoftonline.com/common/oauth2/v2.0/token");
  // Google has one fixed endpoint. Both the tenant and the accounts server are ignored here, so
  // even "x", which is no origin at all, does not make the call fail.
  EXPECT_EQ(oauth::token_url(Provider::Google, "ignored", std::string("x")).value(),
            "https://oauth2.googleapis.com/token");
  // Without an accounts server Zoho falls back to the .com one; with one, as below, the same path
  // is appended to the given origin.
  EXPECT_EQ(oauth::token_url(Provider::Zoho, "", std::nullopt).value(),
            "https://accounts.zoho.com/oauth/v2/token");
  EXPECT_EQ(oauth::token_url(Provider::Zoho, "", std::string("https://accounts.zoho.eu")).value(),
            "https://accounts.zoho.eu/oauth/v2/token");
  EXPECT_EQ(oauth::auth_url(Provider::Microsoft, "contoso.onmicrosoft.com", std::nullopt).value(),
            "https://login.microsoftonline.com/contoso.onmicrosoft.com/oauth2/v2.0/authorize");
}

// The tenant becomes a segment of the URL path, so a slash, "?" or "#" in it would change which
// address is called. A GUID needs its hyphens, and a bare word passes only if it is one of the
// known ones.
TEST(Provider, TenantMustBeGuidDomainOrKnownWord) {
  struct Case {
    const char* tenant;
    bool ok;
  } cases[] = {
      {"common", true},
      {"organizations", true},
      {"consumers", true},
      {"72f988bf-86f1-41af-91ab-2d7cd011db47", true},
      {"contoso.onmicrosoft.com", true},
      {"", false},
      {"contoso", false},
      {"common/../evil", false},
      {"a.com/x", false},
      {"a.com?x=1", false},
      {"a.com#x", false},
      {"72f988bf86f141af91ab2d7cd011db47", false},
      {"-a.com", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(oauth::tenant_ok(c.tenant), c.ok) << c.tenant;
    // No URL may come out for a refused tenant: "common/../evil" must fail here as well as in the
    // validator.
    EXPECT_EQ(oauth::token_url(Provider::Microsoft, c.tenant, std::nullopt).has_value(), c.ok) << c.tenant;
  }
}

TEST(Provider, OnlyZohoOwnAccountsServersReceiveTokens) {
  struct Case {
    const char* origin;
    bool ok;
  } cases[] = {
      {"https://accounts.zoho.com", true},
      {"https://accounts.zoho.eu", true},
      {"https://accounts.zohocloud.ca", true},
      {"https://accounts.zoho.com.evil.net", false},
      {"https://accounts.zoho.eu.attacker.io", false},
      {"http://accounts.zoho.eu", false},
      {"https://accounts.zoho.eu:444", false},
      {"https://accounts.zoho.eu/x", false},
      {"https://accounts.evilzoho.eu", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(oauth::zoho_accounts_server_ok(c.origin), c.ok) << c.origin;
    EXPECT_EQ(oauth::token_url(Provider::Zoho, "", std::string(c.origin)).has_value(), c.ok) << c.origin;
  }
}

TEST(OAuthSecretText, WritesAllSixKeysInOrder) {
  oauth::OAuthSecret s{Provider::Zoho, "r1",     "cid",
                       std::nullopt,   "common", std::string("https://accounts.zoho.eu")};
  // An absent client secret is written as null rather than left out, and must read back as absent,
  // not as text.
  EXPECT_EQ(oauth::to_text(s).value(),
            R"({"provider":"zoho","refresh":"r1","client_id":"cid","client_secret":null,"tenant":"common",)"
            R"("accounts_server":"https://accounts.zoho.eu"})");
  auto back = oauth::parse_secret(oauth::to_text(s).value()).value();
  EXPECT_EQ(back.provider, Provider::Zoho);
  EXPECT_EQ(back.accounts_server, s.accounts_server);
  EXPECT_FALSE(back.client_secret);
}

TEST(OAuthSecretText, Reading) {
  // Only "client_id" and "refresh" are required. Blanks around the object and unknown keys are
  // accepted, and a missing provider reads as Microsoft.
  auto minimal = oauth::parse_secret(R"(  {"client_id":"c","refresh":"r","other":1}  )").value();
  EXPECT_EQ(minimal.provider, Provider::Microsoft);
  EXPECT_EQ(minimal.tenant, "");
  EXPECT_FALSE(minimal.client_secret);
  EXPECT_FALSE(minimal.accounts_server);
  const char* invalid[] = {
      R"({"client_id":"c"})",                                   // no refresh
      R"({"refresh":"r"})",                                     // no client id
      R"({"provider":"gmail","refresh":"r","client_id":"c"})",  // alias is not a provider
      R"({"refresh":"r","client_id":"c"} x)",                   // text after the object
      R"({"refresh":1,"client_id":"c"})",
      R"(["refresh"])",
  };
  for (const char* text : invalid) EXPECT_FALSE(oauth::parse_secret(text)) << text;
  // A record cut short inside the token: the reason quotes none of it.
  auto cut = oauth::parse_secret(R"({"client_id":"c","refresh":"1//SECRET-PIECE)");
  ASSERT_FALSE(cut);
  EXPECT_EQ(cut.error().text().find("SECRET"), std::string::npos) << cut.error().text();
  // This is a cheap look at the first characters, not a parse: an unfinished object passes, while
  // a leading blank fails even though parse_secret accepts it.
  EXPECT_TRUE(oauth::looks_like_secret(R"({"a")"));
  EXPECT_FALSE(oauth::looks_like_secret(R"( {"a")"));
  EXPECT_FALSE(oauth::looks_like_secret("{"));
}

}  // namespace
