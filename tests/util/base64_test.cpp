/*
 * Checks both base64 alphabets in both directions: standard text carries "=" padding, url text
 * carries none, and malformed text decodes to no value.
 */
#include <gtest/gtest.h>

#include "util/base64.hpp"

TEST(Base64, KnownVectorsBothAlphabets) {
  struct Case { std::string bytes, standard, url; };
  const Case cases[] = {
      {"", "", ""},
      {"f", "Zg==", "Zg"},
      {"fo", "Zm8=", "Zm8"},
      {"foo", "Zm9v", "Zm9v"},
      {"user=a\x01", "dXNlcj1hAQ==", "dXNlcj1hAQ"},
      {"\xfb\xff\xbf", "+/+/", "-_-_"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(util::base64(c.bytes), c.standard);
    EXPECT_EQ(util::base64url(c.bytes), c.url);
    EXPECT_EQ(util::unbase64(c.standard), c.bytes);
    EXPECT_EQ(util::unbase64url(c.url), c.bytes);
  }
}

TEST(Base64, RefusesWhatIsNotBase64) {
  // "-_-_" is good base64url but refused here; a lone "A" holds six bits, too few for one byte.
  for (std::string_view bad : {"Zg=", "Z===", "Zm9v!A==", "-_-_", "A"}) EXPECT_FALSE(util::unbase64(bad)) << bad;
  for (std::string_view bad : {"+/", "A", "Zm9v.x"}) EXPECT_FALSE(util::unbase64url(bad)) << bad;
}
