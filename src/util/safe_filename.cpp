/*
 * Builds a single file name from arbitrary text. safe_filename splits the text into characters,
 * replacing refused ones, trims the ends, handles empty and reserved names, and then shortens the
 * result by characters and by bytes through fit_name. utf8_prefix finds the byte cuts, so a
 * character is not split.
 */
#include "util/safe_filename.hpp"

#include <array>
#include <vector>

#include "util/ascii.hpp"
#include "util/utf8.hpp"

namespace util {
namespace {

constexpr std::size_t kMaxCharacters = 150;

bool is_refused(char32_t c) {
  switch (c) {
    case '"':
    case '*':
    case '/':
    case ':':
    case '<':
    case '>':
    case '?':
    case '\\':
    case '|':
      return true;
    default:
      return c <= 0x1F || (c >= 0x7F && c <= 0x9F);
  }
}

// One character of the name: its bytes, and whether it is white space.
struct Unit {
  std::string bytes;
  bool white = false;
};

std::vector<Unit> units_of(std::string_view text) {
  std::vector<Unit> out;
  for (std::size_t at = 0; at < text.size();) {
    const Utf8Unit u = utf8_unit(text, at);
    // Tabs and line breaks are controls, so they become "_" here and are not trimmed later as
    // white space.
    if (!u.code_point || is_refused(*u.code_point))
      out.push_back({"_", false});
    else
      out.push_back({std::string(text.substr(at, u.size)), is_white_space(*u.code_point)});
    at += u.size;
  }
  return out;
}

bool is_reserved(std::string_view name) {
  static constexpr std::array<std::string_view, 9> kReserved = {"CON",  "PRN",  "AUX",  "NUL", "COM1",
                                                                "COM2", "COM3", "LPT1", "LPT2"};
  // Only the part before the first dot counts, so "con.txt" is reserved as well.
  const std::string_view base = name.substr(0, name.find('.'));
  for (std::string_view r : kReserved)
    if (iequals_ascii(base, r)) return true;
  return false;
}

}  // namespace

std::size_t utf8_prefix(std::string_view text, std::size_t max_bytes) {
  std::size_t end = 0;
  while (end < text.size()) {
    const std::size_t next = end + utf8_unit(text, end).size;
    // The character that would pass the limit is left out whole: "é" takes two bytes, so a limit
    // of 1 gives 0.
    if (next > max_bytes) break;
    end = next;
  }
  return end;
}

std::string fit_name(std::string_view name, std::size_t max_bytes) {
  if (name.size() <= max_bytes) return std::string(name);
  const std::size_t dot = name.rfind('.');
  const std::string_view ext =
      dot == std::string_view::npos || dot == 0 ? std::string_view() : name.substr(dot);
  // An extension that leaves no room for a stem is cut like any other text.
  if (ext.size() * 2 > max_bytes) return std::string(name.substr(0, utf8_prefix(name, max_bytes)));
  // The stem gets what the extension leaves: with ".pdf" and a limit of 239, at most 235 bytes.
  const std::string_view stem = name.substr(0, name.size() - ext.size());
  return std::string(stem.substr(0, utf8_prefix(stem, max_bytes - ext.size()))) + std::string(ext);
}

std::string safe_filename(std::string_view text) {
  std::vector<Unit> units = units_of(text);
  std::size_t first = 0, last = units.size();
  while (first < last && units[first].white) ++first;
  while (last > first && units[last - 1].white) --last;
  while (first < last && units[first].bytes == ".") ++first;
  while (last > first && units[last - 1].bytes == ".") --last;

  std::string name;
  for (std::size_t i = first; i < last; ++i) name += units[i].bytes;
  // Text made only of dots, such as "..", is trimmed to nothing and ends here.
  if (name.empty()) return "sem-nome";
  // Added before the cuts, so the extra character counts towards both limits.
  if (is_reserved(name)) name.insert(0, "_");

  // The cut by characters, then by bytes.
  std::size_t at = 0;
  for (std::size_t n = 0; n < kMaxCharacters && at < name.size(); ++n) at += utf8_unit(name, at).size;
  name.resize(at);
  // The limit is 255 - 16 = 239 bytes. 150 characters of four bytes take 600, so without an
  // extension 59 of them remain, 236 bytes.
  return fit_name(name, kMaxNameBytes - kCounterReserve);
}

}  // namespace util
