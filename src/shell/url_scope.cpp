/*
 * Decides whether an address may be opened by matching it against a short fixed list of patterns.
 */
#include "shell/url_scope.hpp"

namespace shell {

// Each "*" first takes nothing; on a mismatch the latest one takes one more character and matching
// resumes after it. With "a*bc" on "abbc", the second "b" fails against "c", so the star takes the
// first "b".
bool glob_match(std::string_view pattern, std::string_view text) {
  std::size_t p = 0, t = 0, star = std::string_view::npos, resume = 0;
  while (t < text.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      resume = t;
    } else if (p < pattern.size() && pattern[p] == text[t]) {
      ++p;
      ++t;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      t = ++resume;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

bool url_admitted(std::string_view url, bool names_program) {
  static constexpr std::string_view kAllowed[] = {"https://*", "x-apple.systempreferences:*",
                                                  "ms-settings:*"};
  if (names_program) return false;
  for (std::string_view pattern : kAllowed)
    if (glob_match(pattern, url)) return true;
  return false;
}

}  // namespace shell
