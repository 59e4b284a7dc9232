/*
 * Checks the small building blocks of the sign-in one by one, with fixed inputs and no network:
 * random strings, the PKCE challenge, percent and form encoding, and the readers for id tokens,
 * redirect queries and token replies. The tests share no state, apart from a local base64url
 * encoder that builds the id tokens.
 */
#include "oauth/helpers.hpp"

#include <gtest/gtest.h>

#include <set>

#include "oauth/loopback.hpp"
#include "oauth/token_request.hpp"

namespace {

// Encodes without "=" padding. For "a" (0x61) the loop emits the top six bits, 24 or Y, and the
// two left over are shifted up to 16 or Q, giving "YQ". Old bits that overflow out of acc do no
// harm, since the mask reads just the lowest ones still pending.
std::string b64url(const std::string& s) {
  static const char* a = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  std::string out;
  unsigned acc = 0;
  int bits = 0;
  // Reading through unsigned char keeps bytes above 127 from being sign-extended into the
  // accumulator.
  for (unsigned char c : s) {
    acc = (acc << 8) | c;
    bits += 8;
    while (bits >= 6) out += a[(acc >> (bits -= 6)) & 63];
  }
  if (bits) out += a[(acc << (6 - bits)) & 63];
  return out;
}

// Lengths of 33 and 64 go past the 32 hex digits of one UUID, so they show that several are joined
// without dashes and cut to length. The version digit therefore sits at index 12 and again at 32 +
// 12.
TEST(RandomString, LengthsAndAlphabet) {
  EXPECT_EQ(oauth::random_string(0), "");
  std::string s = oauth::random_string(33);
  EXPECT_EQ(s.size(), 33u);
  EXPECT_EQ(s.find_first_not_of("0123456789abcdef"), std::string::npos);
  std::string v = oauth::random_string(64);
  EXPECT_EQ(v[12], '4');  // the version digit of the first UUID
  EXPECT_EQ(v[32 + 12], '4');
  EXPECT_NE(oauth::random_string(24), oauth::random_string(24));
}

TEST(CodeChallenge, Rfc7636Example) {
  EXPECT_EQ(oauth::code_challenge("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk"),
            "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");
}

TEST(PercentCoding, EncodeAndDecode) {
  EXPECT_EQ(oauth::pct_encode("a b~\xC3\xA9"), "a%20b~%C3%A9");
  // A plus becomes a space but an escaped %2B stays a plus, so the two replacements must not feed
  // each other. Malformed escapes are kept as they stand. The last expected literal is split
  // because "\xBDb" would be read as one longer hex escape.
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"a%2Bb+c", "a+b c"},
      {"%4", "%4"},
      {"%zz", "%zz"},
      {"%+4", "% 4"},
      {"%a\xC3\xA9", "%a\xC3\xA9"},
      {"%C3%A9", "\xC3\xA9"},
      {"%FF", "\xEF\xBF\xBD"},  // invalid UTF-8 becomes U+FFFD
      {"a%E9b",
       "a\xEF\xBF\xBD"
       "b"},
  };
  for (const auto& c : cases) EXPECT_EQ(oauth::pct_decode(c.in), c.out) << c.in;
  // This stands outside the table because a const char* would end at the NUL; the explicit length
  // of 3 keeps it.
  EXPECT_EQ(oauth::pct_decode("a%00b"), std::string("a\0b", 3));
}

// A present but null email gives no address and does not fall back to preferred_username, which is
// used when email is missing. Lower-casing reaches beyond ASCII, as É becomes é.
TEST(EmailFromIdToken, Claims) {
  auto token = [](const std::string& payload) { return "h." + b64url(payload) + ".sig"; };
  struct Case {
    std::string token;
    std::optional<std::string> email;
  } cases[] = {
      {token(R"({"email":"Ana@Exemplo.PT"})"), "ana@exemplo.pt"},
      {token(R"({"preferred_username":"BOB@x.com"})"), "bob@x.com"},
      {token(R"({"email":null,"preferred_username":"b@x.com"})"), std::nullopt},
      {token(R"({"email":"\u00c9LIA@x.com"})"), "\xC3\xA9lia@x.com"},
      {"h." + b64url(R"({"email":"a@b.c"})"), "a@b.c"},  // no second dot
      {token(R"({"sub":"1"})"), std::nullopt},
      {"no-dot", std::nullopt},
      {"h.!!!.s", std::nullopt},
      {token("not json"), std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(oauth::email_from_id_token(c.token), c.email) << c.token;
}

// A repeated key keeps its last value and a key without "=" is dropped. Absence is checked with
// count, since operator[] would insert the key.
TEST(Query, KeysStayEncodedValuesAreDecoded) {
  auto q = oauth::parse_query("/?code=a%2Fb&accounts%2Dserver=x&flag&state=1&state=2");
  EXPECT_EQ(q["code"], "a/b");
  EXPECT_EQ(q.count("accounts-server"), 0u);
  EXPECT_EQ(q.count("accounts%2Dserver"), 1u);
  EXPECT_EQ(q.count("flag"), 0u);
  EXPECT_EQ(q["state"], "2");
  EXPECT_TRUE(oauth::parse_query("/favicon.ico").empty());
}

TEST(ReplyPage, LengthMatchesBody) {
  std::string page = oauth::reply_page(true);
  auto split = page.find("\r\n\r\n");
  ASSERT_NE(split, std::string::npos);
  std::string body = page.substr(split + 4);
  // The length must count bytes, not characters: the accented letters in the page take two bytes
  // in UTF-8, and a shorter count would cut the page off.
  EXPECT_NE(page.find("Content-Length: " + std::to_string(body.size()) + "\r\n"), std::string::npos);
  EXPECT_NE(body.find("Ligação concluída"), std::string::npos);
  EXPECT_NE(oauth::reply_page(false).find("A entrada não foi concluída"), std::string::npos);
}

// Differs from pct_encode, where a space becomes %20 and "~" is kept: here they become "+" and
// %7E.
TEST(FormEncoding, WhatwgSerialization) {
  oauth::Form form = {{"a b", "x&y=z"}, {"é", "*-._~+"}};
  EXPECT_EQ(oauth::form_encode(form), "a+b=x%26y%3Dz&%C3%A9=*-._%7E%2B");
}

// An empty object is a valid reply with every field unset, and null reads as absent. A field of
// the wrong type fails the whole reply, as does anything that is not a JSON object.
TEST(TokenResponseReading, FieldsAndFailures) {
  auto empty = oauth::parse_token_response("{}").value();
  EXPECT_FALSE(empty.access_token || empty.refresh_token || empty.id_token || empty.error);
  auto r =
      oauth::parse_token_response(R"({"access_token":"a","expires_in":3600,"refresh_token":null})").value();
  EXPECT_EQ(r.access_token, "a");
  EXPECT_FALSE(r.refresh_token);
  for (const char* bad : {"<html></html>", R"({"access_token":5})", R"({"error":{}})", "[]", ""})
    EXPECT_FALSE(oauth::parse_token_response(bad)) << bad;
}

}  // namespace
