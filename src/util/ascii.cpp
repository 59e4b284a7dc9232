/*
 * Folds case and reads hexadecimal digits byte by byte, without consulting the locale.
 */
#include "util/ascii.hpp"

#include <algorithm>

namespace util {
namespace {

// UTF-8 lead and continuation bytes fall outside A to Z, so multi-byte characters survive intact.
char lower_byte(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = lower_byte(c);
  return out;
}

bool iequals_ascii(std::string_view a, std::string_view b) {
  // Texts of different lengths compare unequal.
  return std::ranges::equal(a, b, [](char x, char y) { return lower_byte(x) == lower_byte(y); });
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace util
