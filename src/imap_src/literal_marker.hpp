#pragma once
// Recognises the literal announcement "{n}" (or "{n+}") that ends a response line.
#include <cstddef>
#include <string_view>

namespace imap_src {

enum class LiteralMarker { None, Literal, TooLarge };

// `line` includes its line ending. On Literal, `size` holds n.
inline LiteralMarker literal_marker(std::string_view line, std::size_t& size) {
  std::size_t end = line.size();
  if (end && line[end - 1] == '\n') --end;
  if (end && line[end - 1] == '\r') --end;
  if (end < 3 || line[end - 1] != '}') return LiteralMarker::None;
  std::size_t i = end - 1;
  if (line[i - 1] == '+') --i;
  std::size_t digits_end = i;
  while (i > 0 && line[i - 1] >= '0' && line[i - 1] <= '9') --i;
  if (i == digits_end || i == 0 || line[i - 1] != '{') return LiteralMarker::None;
  if (digits_end - i > 12) return LiteralMarker::TooLarge;
  std::size_t n = 0;
  for (std::size_t k = i; k < digits_end; ++k) n = n * 10 + static_cast<std::size_t>(line[k] - '0');
  size = n;
  return LiteralMarker::Literal;
}

}  // namespace imap_src
