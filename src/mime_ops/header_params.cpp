#include "mime_ops/header_params.hpp"

#include "util/ascii.hpp"

namespace mime_ops {
namespace {

bool is_wsp(char c) { return c == ' ' || c == '\t'; }

std::string_view trim_wsp(std::string_view s) {
  while (!s.empty() && is_wsp(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_wsp(s.back())) s.remove_suffix(1);
  return s;
}

}  // namespace

FieldValue parse_field(std::string_view raw) {
  // Unfolding removes the line breaks and keeps the white space that follows them.
  std::string text;
  text.reserve(raw.size());
  for (char c : raw)
    if (c != '\r' && c != '\n') text += c;

  FieldValue out;
  const std::string_view s = text;
  std::size_t i = s.find(';');
  out.value = std::string(trim_wsp(s.substr(0, i)));
  while (i != std::string_view::npos && i < s.size()) {
    ++i;  // past ';'
    while (i < s.size() && is_wsp(s[i])) ++i;
    const std::size_t eq = s.find_first_of("=;", i);
    if (eq == std::string_view::npos || s[eq] == ';') {
      i = eq;  // a parameter without a value is skipped
      continue;
    }
    std::string key = util::ascii_lower(trim_wsp(s.substr(i, eq - i)));
    i = eq + 1;
    while (i < s.size() && is_wsp(s[i])) ++i;
    std::string value;
    if (i < s.size() && s[i] == '"') {
      for (++i; i < s.size() && s[i] != '"'; ++i) {
        if (s[i] == '\\' && i + 1 < s.size()) ++i;
        value += s[i];
      }
      if (i < s.size()) ++i;  // the closing quote
    } else {
      const std::size_t stop = s.find_first_of("; \t", i);
      value = std::string(s.substr(i, stop == std::string_view::npos ? std::string_view::npos : stop - i));
      i = stop;
    }
    if (!key.empty()) out.params.emplace_back(std::move(key), std::move(value));
    if (i != std::string_view::npos) i = s.find(';', i);
  }
  return out;
}

}  // namespace mime_ops
