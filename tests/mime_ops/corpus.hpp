#pragma once
// A deterministic corpus of CR LF messages with the MIME shapes that servers and parsers
// disagree on most easily: deep nesting, attached messages, inline images, encoded names in
// several character sets and forms, odd but legal boundaries, and a missing final boundary.
#include <string>
#include <vector>

namespace corpus {

std::vector<std::string> generate(unsigned count, unsigned seed);

}  // namespace corpus
