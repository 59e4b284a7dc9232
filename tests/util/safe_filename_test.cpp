// Names made from mail data: the character rules, the trims, the reserved names, and the cuts by
// characters and by bytes (Linux stops a name at 255 bytes).
#include "util/safe_filename.hpp"

#include <gtest/gtest.h>

#include <string>

#include "util/utf8.hpp"

namespace {

std::string repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

bool valid_cut(const std::string& s) { return util::valid_utf8(s); }

TEST(SafeFilename, Table) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"", "sem-nome"},
      {"   ", "sem-nome"},
      {"...", "sem-nome"},
      {"a/b:c?d", "a_b_c_d"},
      {"x\"*<>\\|y", "x______y"},
      {"tab\there\nnew", "tab_here_new"},
      {std::string("nul\0byte", 8), "nul_byte"},
      {"\xC2\x85"
       "c1",
       "_c1"},  // U+0085, a C1 control
      {"\xC2\xA0"
       "nbsp\xC2\xA0",
       "nbsp"},          // no-break space is white space
      {". a .", " a "},  // one trim of each, in order
      {"\t.x", "_.x"},   // a tab is replaced, not trimmed
      {"con", "_con"},
      {"Com1.txt", "_Com1.txt"},
      {"nul.tar.gz", "_nul.tar.gz"},
      {".aux", "_aux"},
      {"COM4", "COM4"},
      {"LPT3", "LPT3"},
      {"CONSOLE", "CONSOLE"},
      {"bad\xFFutf8", "bad_utf8"},
      {"relatório.pdf", "relatório.pdf"},
  };
  for (const auto& c : cases) EXPECT_EQ(util::safe_filename(c.in), c.out) << c.in;
}

TEST(SafeFilename, KeepsTheCountOfCharacters) {
  const std::string in = "Re: a/b? é";
  EXPECT_EQ(util::safe_filename(in), "Re_ a_b_ é");
}

TEST(SafeFilename, CutsByCharactersThenByBytes) {
  const std::size_t budget = util::kMaxNameBytes - util::kCounterReserve;
  struct Case {
    const char* name;
    std::string in;
    std::string expected;
  } cases[] = {
      // 150 characters of ASCII fit.
      {"ascii", repeat("a", 200), repeat("a", 150)},
      // CJK: 3 bytes each; 150 of them would be 450 bytes.
      {"cjk", repeat("中", 200), repeat("中", budget / 3)},
      // Emoji: 4 bytes each.
      {"emoji", repeat("😀", 100), repeat("😀", budget / 4)},
      // The extension is kept when the stem is cut.
      {"cjk with extension", repeat("文", 100) + ".pdf", repeat("文", (budget - 4) / 3) + ".pdf"},
      // Mixed widths end on a character boundary.
      {"mixed", "a" + repeat("é中😀", 40), ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string got = util::safe_filename(c.in);
    EXPECT_LE(got.size(), budget);
    EXPECT_TRUE(valid_cut(got));
    if (!c.expected.empty()) {
      EXPECT_EQ(got, c.expected);
    }
  }
}

TEST(SafeFilename, ReservedPrefixCountsInTheCut) {
  const std::string got = util::safe_filename("con." + repeat("x", 200));
  EXPECT_EQ(got, "_con." + repeat("x", 145));
}

TEST(FitName, Table) {
  struct Case {
    std::string in;
    std::size_t max;
    std::string out;
  } cases[] = {
      {"short.pdf", 20, "short.pdf"},       {"abcdefgh.pdf", 8, "abcd.pdf"},
      {"ééééé.txt", 9, "éé.txt"},            // no half character
      {".profile-long-name", 5, ".prof"},    // a leading dot is no extension
      {"a.verylongextension", 6, "a.very"},  // an extension that leaves no room is cut too
  };
  for (const auto& c : cases) EXPECT_EQ(util::fit_name(c.in, c.max), c.out) << c.in;
}

}  // namespace
