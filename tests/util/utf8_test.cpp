// The one reading of UTF-8 text: which bytes form characters, what replaces the rest, and what
// counts as white space.
#include "util/utf8.hpp"

#include <gtest/gtest.h>

#include "util/ascii.hpp"

namespace {

using namespace std::string_literals;

// A std::string and not a bare literal, so that the tables can join it to other text with +.
const std::string R = "\xEF\xBF\xBD";  // U+FFFD

// A sequence that starts well but breaks off gives one replacement: E2 82 before "z" becomes a
// single R. Where the second byte can never follow the lead, each byte is replaced by itself:
// after E0 an 80 is not allowed, so E0 80 AF gives three.
TEST(Utf8, OneRuleForInvalidBytes) {
  struct Case {
    const char* name;
    // Holds its length, so the row with a NUL inside, written with the s suffix, is not cut short
    // at that byte.
    std::string bytes;
    bool valid;
    std::string lossy;
  } cases[] = {
      {"empty", "", true, ""},
      {"ASCII", "abc", true, "abc"},
      {"NUL is a character", "a\0b"s, true, "a\0b"s},
      {"two, three and four bytes", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", true,
       "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"},
      {"largest code point", "\xF4\x8F\xBF\xBF", true, "\xF4\x8F\xBF\xBF"},
      {"lone continuation byte", "a\x80z", false, "a" + R + "z"},
      {"Latin-1 byte", "caf\xE9", false, "caf" + R},
      {"a truncated sequence is one unit", "\xE2\x82z", false, R + "z"},
      {"truncated at the end", "a\xF0\x9F\x98", false, "a" + R},
      {"a truncated sequence before another", "\xF0\x9F\xC3\xA9", false, R + "\xC3\xA9"},
      {"overlong two bytes", "\xC0\xAF", false, R + R},
      {"overlong three bytes", "\xE0\x80\xAF", false, R + R + R},
      {"surrogate", "\xED\xA0\x80", false, R + R + R},
      {"past U+10FFFF", "\xF4\x90\x80\x80", false, R + R + R + R},
      {"no such lead byte", "\xF5\x80", false, R + R},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(util::valid_utf8(c.bytes), c.valid);
    EXPECT_EQ(util::lossy_utf8(c.bytes), c.lossy);
    // Whatever went in, the repaired text must itself pass the validity check.
    EXPECT_TRUE(util::valid_utf8(util::lossy_utf8(c.bytes)));
  }
}

TEST(Utf8, WhiteSpaceIsTheUnicodeProperty) {
  struct Case {
    const char* name;
    std::string text;
    std::string trimmed;
    std::string trimmed_end;
    bool has_white_space;
    // These views point into string literals, which last for the whole run, so the table may hold
    // them without owning the bytes.
    std::vector<std::string_view> words;
  } cases[] = {
      {"empty", "", "", "", false, {}},
      {"none", "ab", "ab", "ab", false, {"ab"}},
      {"ASCII around and inside", " \ta  b\r\n", "a  b", " \ta  b", true, {"a", "b"}},
      {"no-break, ideographic and line separator spaces",
       "\xC2\xA0x\xE3\x80\x80y\xE2\x80\xA8",
       "x\xE3\x80\x80y",
       "\xC2\xA0x\xE3\x80\x80y",
       true,
       {"x", "y"}},
      {"next line (U+0085)", "\xC2\x85x", "x", "\xC2\x85x", true, {"x"}},
      {"only white space", " \xE2\x80\x83\t", "", "", true, {}},
      {"zero width space is not white space",
       "a\xE2\x80\x8B",
       "a\xE2\x80\x8B",
       "a\xE2\x80\x8B",
       false,
       {"a\xE2\x80\x8B"}},
      {"an invalid byte is not white space", " \xFF b", "\xFF b", " \xFF b", true, {"\xFF", "b"}},
      {"nor the truncated start of one", "\xE2\x80", "\xE2\x80", "\xE2\x80", false, {"\xE2\x80"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(util::trim_white(c.text), c.trimmed);
    EXPECT_EQ(util::trim_white_end(c.text), c.trimmed_end);
    // Blank means that nothing is left after trimming, so empty text is blank although
    // has_white_space is false for it.
    EXPECT_EQ(util::is_blank(c.text), c.trimmed.empty());
    EXPECT_EQ(util::has_white_space(c.text), c.has_white_space);
    // Runs of white space, and those at either end, yield no empty words: " \ta  b\r\n" gives just
    // "a" and "b".
    EXPECT_EQ(util::split_white_space(c.text), c.words);
  }
}

// Unlike the ASCII version, this one changes letters beyond A to Z and replaces invalid bytes, so
// the result can be longer than the input: the two bytes "A\xFF" become four.
TEST(Utf8, LowerCase) {
  EXPECT_EQ(util::lower("Ana@EXEMPLO.pt \xC3\x89LIA"), "ana@exemplo.pt \xC3\xA9lia");
  EXPECT_EQ(util::lower("A\xFF"), "a" + R);
}

// ASCII lower-casing leaves every other byte alone.
TEST(Ascii, LowerCaseAndEquality) {
  EXPECT_EQ(util::ascii_lower("STARTTLS \xC3\x89"), "starttls \xC3\x89");
  EXPECT_TRUE(util::iequals_ascii("StartTLS", "STARTTLS"));
  // These are the upper and lower case forms of one accented letter. They differ in a byte outside
  // ASCII, so they do not match.
  EXPECT_FALSE(util::iequals_ascii("\xC3\x89", "\xC3\xA9"));
  // One text is the start of the other, so a comparison that stopped at the shorter length would
  // wrongly succeed.
  EXPECT_FALSE(util::iequals_ascii("plain", "plai"));
}

TEST(Ascii, HexDigits) {
  const std::string digits = "0123456789abcdefABCDEF";
  // Runs parallel to digits: ten decimal digits, then 10 to 15 twice, once for each case. A digit
  // added to one needs its value at the same index in the other.
  const int values[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 10, 11, 12, 13, 14, 15};
  for (std::size_t i = 0; i < digits.size(); ++i)
    EXPECT_EQ(util::hex_digit(digits[i]), values[i]) << digits[i];
  // Mostly the direct neighbours of the valid ranges, where an off-by-one bound would show: '/'
  // and ':' around the digits, '@' and 'G' around the capitals, '`' and 'g' around the small
  // letters. '\xC3' is negative where char is signed.
  for (char c : {'g', 'G', '/', ':', '@', '`', ' ', '\xC3'}) EXPECT_EQ(util::hex_digit(c), -1) << c;
}

}  // namespace
