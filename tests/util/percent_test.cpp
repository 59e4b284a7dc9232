/*
 * Checks percent escapes both ways; the encoder's second argument names the marks left as they
 * are.
 */
#include "util/percent.hpp"

#include <gtest/gtest.h>

namespace {

using namespace std::string_literals;

TEST(Percent, DecodesEscapesAndKeepsEveryOtherPercent) {
  // In "%%41" the first "%" has no two hex digits after it and stays, then "%41" gives "A".
  const std::pair<std::string, std::string> cases[] = {
      {"a%2Bb%2fc", "a+b/c"}, {"%4", "%4"},     {"%zz", "%zz"}, {"%", "%"},
      {"%%41", "%A"},         {"%00x", "\0x"s}, {"+", "+"},     {"%C3%A9%e9", "\xC3\xA9\xE9"},
      {"a%2 b", "a%2 b"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(util::percent_decode(in), out) << in;
}

TEST(Percent, EncodesAllButLettersDigitsAndTheMarks) {
  EXPECT_EQ(util::percent_encode("a b~\xC3\xA9*", "-._~"), "a%20b~%C3%A9%2A");
  // With true a space becomes "+", and "~", not among these marks, becomes %7E.
  EXPECT_EQ(util::percent_encode("a b~*%", "*-._", true), "a+b%7E*%25");
  EXPECT_EQ(util::percent_encode("\0"s, "-"), "%00");
}

}  // namespace
